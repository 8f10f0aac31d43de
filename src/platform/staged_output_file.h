// An output file written under a temporary name beside its final path and
// moved into place by Commit, so that a run that fails leaves no half-written
// file and never empties an existing one.
//
// Usage:
//   auto staged = krx::StagedOutputFile::Create("out.json", /*overwrite=*/false);
//   staged.writer().Write("{}");
//   staged.Commit();  // throws krx::Error; without it the temporary file is removed
#pragma once

#include <string>

#include "platform/output_file.h"

namespace krx {

class StagedOutputFile {
 public:
  // Creates the temporary file in the folder of `path`. Without `overwrite`,
  // fails when `path` exists already (and again at Commit, should it appear
  // meanwhile); a failure's message names the path. A device or pipe at
  // `path` is written directly, without a temporary file.
  static StagedOutputFile Create(const std::string& path, bool overwrite);

  StagedOutputFile(StagedOutputFile&& other) noexcept;
  StagedOutputFile& operator=(StagedOutputFile&&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~StagedOutputFile();

  Writer& writer() { return file_; }
  const std::string& temporary_path() const { return temporary_path_; }
  // Flushes and closes the temporary file, then gives it the final path.
  void Commit();

 private:
  StagedOutputFile(std::string path, std::string temporary_path, OutputFile file, bool overwrite)
      : path_(std::move(path)),
        temporary_path_(std::move(temporary_path)),
        file_(std::move(file)),
        overwrite_(overwrite) {}

  std::string path_;
  std::string temporary_path_;  // empty when written in place, committed or moved from
  OutputFile file_;
  bool overwrite_;
};

}  // namespace krx
