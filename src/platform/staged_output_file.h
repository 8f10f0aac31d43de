// An output file written out of sight and moved into place by Commit, so that
// a run that fails or is interrupted leaves no half-written file and never
// empties an existing one.
//
// Usage:
//   auto staged = krx::StagedOutputFile::Create("out.json", /*overwrite=*/false);
//   staged.writer().Write("{}");
//   staged.Commit();  // throws krx::Error; without it the temporary file is removed
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/output_file.h"

namespace krx {

class StagedOutputFile {
 public:
  // Opens a temporary file in the folder of the output. Where the system can,
  // the file has no name until Commit (Linux: O_TMPFILE), so that not even a
  // process killed outright leaves one; else it gets a short hidden name,
  // removed on failure and on SIGINT, SIGTERM and SIGHUP (on Windows also by
  // the next run into the same folder, once its run has ended however it
  // did). `needs_name` asks for a path to open it by, for a writer that opens
  // the file itself: an unnamed file's is "/proc/self/fd/N".
  //
  // An output that is a symbolic link is written through to its target, as a
  // shell's redirection would; a device or pipe is written directly. Without
  // `overwrite`, fails when the output exists already (and again at Commit,
  // should it appear meanwhile). Failures name `path`; their detail gives the
  // system's description.
  static StagedOutputFile Create(const std::string& path, bool overwrite, bool needs_name = false);

  StagedOutputFile(StagedOutputFile&& other) noexcept;
  StagedOutputFile& operator=(StagedOutputFile&&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~StagedOutputFile();

  Writer& writer() { return file_; }
  // The path to open the temporary file by (asked for with `needs_name`), or
  // empty when it has none (unnamed, or the output is written in place).
  const std::string& temporary_path() const { return temporary_path_; }
  // Writes out what is buffered, then gives the file the output's name.
  void Commit();

 private:
  struct Parts {
    Parts(std::string given, std::string followed, bool replace)
        : path(std::move(given)), target(std::move(followed)), overwrite(replace) {}
    std::string path;            // as given, for messages
    std::string target;          // the file that gets the contents: links followed
    std::string temporary_path;  // empty when unnamed or in place
    bool in_place = false;
    std::intptr_t unnamed = -1;  // the system's descriptor of an unnamed file
    bool overwrite = false;
    int signal_slot = -1;
  };
  StagedOutputFile(Parts parts, OutputFile file)
      : parts_(std::move(parts)),
        temporary_path_(parts_.temporary_path),
        file_(std::move(file)),
        pending_(true) {}

  void Discard() noexcept;
  // Gives the staged file the output's name (the system's part of Commit).
  void Publish();

  Parts parts_;
  std::string temporary_path_;
  OutputFile file_;
  bool pending_;  // not yet committed, discarded or moved from
};

// Whether a file in `folder` can be removed while it is open and go at once,
// as an unnamed file does (Linux: O_TMPFILE works there). Elsewhere (FUSE,
// network shares) such a file is renamed to a hidden name instead, which may
// stay behind: a library's scratch files then go to the system's temporary
// folder.
bool HoldsUnnamedFiles(const std::string& folder);

// A staged file reached by the path of its descriptor ("/proc/self/fd/N", an
// unnamed file's), read and written at offsets through a duplicate of the
// descriptor: for a library that opens its files by path but will not follow
// such a path, as the system's open with O_NOFOLLOW does not (SQLite).
class DescriptorFile {
 public:
  // The file `path` names so, or nothing when it is not such a path (or the
  // descriptor is not open).
  static std::optional<DescriptorFile> Open(std::string_view path);

  DescriptorFile(DescriptorFile&& other) noexcept;
  DescriptorFile& operator=(DescriptorFile&&) = delete;
  ~DescriptorFile();

  // Each returns the system's error number, or 0. ReadAt gives in `read` the
  // bytes read, fewer at the file's end.
  int ReadAt(std::uint64_t offset, std::span<char> out, std::size_t& read);
  int WriteAt(std::uint64_t offset, std::span<const char> bytes);
  int Truncate(std::uint64_t size);
  int Size(std::uint64_t& size);

 private:
  explicit DescriptorFile(std::intptr_t fd) : fd_(fd) {}
  std::intptr_t fd_ = -1;
};

}  // namespace krx
