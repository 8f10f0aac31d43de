// An output folder written out of sight and moved into place whole by Commit:
// its files go into a hidden staging folder beside it, which Commit renames to
// the output's name, so that a run that fails or is interrupted leaves no half
// folder, and --overwrite replaces the folder whole (never a mix of two runs).
//
// A staging folder is held by a lock file beside it while its run lasts; the
// system lets the lock go with the process however it ends, so the next run
// into the same place removes the staging folders (and replaced folders) of
// runs killed outright.
//
// Usage:
//   auto staged = krx::StagedOutputFolder::Create("Library", /*overwrite=*/false);
//   staged.Stage("Alien (1979)/movie.nfo", bytes);  // throws krx::Error
//   staged.Commit();  // now "Library/Alien (1979)/movie.nfo" exists
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace krx {

class StagedOutputFolder {
 public:
  // Stages the folder `path` (its parent must exist). Without `overwrite`,
  // fails when `path` exists already (and again at Commit); with it, fails
  // when `path` is something other than a folder (a file, a link).
  static StagedOutputFolder Create(const std::string& path, bool overwrite);

  StagedOutputFolder(StagedOutputFolder&& other) noexcept;
  StagedOutputFolder& operator=(StagedOutputFolder&&) = delete;
  // Removes the staging folder unless Commit succeeded.
  ~StagedOutputFolder();

  // Writes `bytes` as the file `relative` ("a/b.nfo": plain names separated
  // by "/"), creating its folders; each path is added once.
  void Stage(std::string_view relative, std::string_view bytes) {
    Write(Add(relative), relative, bytes);
  }
  // Stage in two steps, as PictureFolder's: Add checks the path, makes its
  // folders and returns the file's number, on one thread at a time; Write
  // then writes the file, on any thread, each for its own number, and not
  // beside Commit.
  std::size_t Add(std::string_view relative);
  void Write(std::size_t number, std::string_view relative, std::string_view bytes);
  // Gives the staging folder the output's name, replacing the folder there
  // (with `overwrite`) in two renames: the old one aside, the new one in.
  void Commit();

  // The system's part: a lock file taken without waiting, -1 when another
  // process holds it (or it cannot be made), and its release.
  static std::intptr_t TryLock(const std::filesystem::path& file);
  static void Unlock(std::intptr_t lock) noexcept;
  // Moves the folder `from` to `to` unless `to` exists, in one step where the
  // file system has one (a rename that refuses an existing name).
  static std::error_code MoveToNewName(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

 private:
  StagedOutputFolder(std::string path, std::filesystem::path target, bool overwrite)
      : path_(std::move(path)), target_(std::move(target)), overwrite_(overwrite) {}
  [[noreturn]] void Fail(const std::filesystem::path& what, const std::error_code& error) const;
  void Discard() noexcept;

  std::string path_;               // as given, for messages
  std::filesystem::path target_;   // the output folder
  std::filesystem::path staging_;  // the hidden folder beside it
  std::filesystem::path lock_path_;
  std::intptr_t lock_ = -1;
  bool overwrite_ = false;
  bool pending_ = false;
  std::unordered_set<std::string> folders_;  // made in the staging folder
  std::unordered_set<std::string> files_;
};

}  // namespace krx
