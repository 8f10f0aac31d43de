// The pictures as one zip archive: each picture an entry in the archive's
// root, in the order added, under the name the pictures folder gives its file
// (PictureFileName). Pictures of a format that is compressed already (JPEG,
// PNG, GIF, WebP) are stored as they are, the others deflated. Every entry
// has the same time, 1980-01-01 00:00 (the earliest a zip entry holds), so
// that the archive's bytes depend on the catalog alone, and its name flagged
// as UTF-8. Where the archive passes 4 GiB or 65,535 entries the library adds
// the Zip64 records; no entry needs its own, a picture being under 2 GiB.
//
// The archive is written into a file that a StagedOutputFile moves into
// place, so that a run that fails leaves no archive behind.
//
// Usage:
//   auto archive = krx::PictureArchive::Create(staged.temporary_path(), "covers.zip");
//   archive.Write(archive.Add("0001 Alien.jpg"), "0001 Alien.jpg", bytes);  // throws krx::Error
//   archive.Finish();  // the central directory; then staged.Commit()
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace krx {

class PictureArchive {
 public:
  // Begins the archive in the file at `file` (created, or emptied), named
  // `display_path` in messages.
  static PictureArchive Create(const std::string& file, std::string display_path);

  PictureArchive(PictureArchive&& other) noexcept;
  PictureArchive& operator=(PictureArchive&&) = delete;
  // Closes the file, unless Finish did; the archive is then incomplete.
  ~PictureArchive();

  // Takes `name` as the next entry's and returns its number. `name` must be
  // plain file names separated by "/" (none empty, none with "\" or ":",
  // none "." or ".."), so that no entry leaves the archive, and differ from
  // the names added before.
  std::size_t Add(std::string_view name);
  // Writes the entry of number `number` with `bytes`, the entries in the
  // order of their Add (`name` names it in a failure).
  void Write(std::size_t number, std::string_view name, std::string_view bytes);
  // Writes the central directory and closes the file.
  void Finish();

  // Whether an entry of these bytes is deflated rather than stored.
  static bool Deflates(std::string_view bytes);

 private:
  PictureArchive(void* zip, std::string file, std::string display_path)
      : zip_(zip), file_(std::move(file)), display_path_(std::move(display_path)) {}
  // Adds the Zip64 end records that an archive of more than 65,535 entries
  // needs where the library wrote none (Debian's minizip 1.1 writes them only
  // past 4 GiB): the records the newer minizip of the other builds writes.
  void CompleteZip64Records() const;
  // Raises the failure of a library call that returned `status`, the
  // system's error number `error_number` when it has one.
  [[noreturn]] void Fail(std::string_view what, int status, int error_number) const;

  void* zip_ = nullptr;  // the library's zipFile, until Finish
  std::string file_;
  std::string display_path_;
  std::unordered_set<std::string> names_;
  std::size_t added_ = 0;
  std::size_t written_ = 0;
};

}  // namespace krx
