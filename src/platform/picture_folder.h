// A folder that files are created in by name only, never through a link and
// never over an existing file.
//
// Usage:
//   krx::PictureFolder folder = krx::PictureFolder::OpenOrCreate("covers");
//   krx::OutputFile file = folder.CreateNewFile("0001 Alien.jpg");  // throws krx::Error
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output_file.h"

namespace krx {

class PictureFolder {
 public:
  // Opens the folder, creating it first when it is missing (its parent must
  // exist). Fails when the path is a symbolic link or not a folder.
  static PictureFolder OpenOrCreate(const std::string& path);

  PictureFolder(PictureFolder&& other) noexcept;
  PictureFolder& operator=(PictureFolder&&) = delete;
  ~PictureFolder();

  // Creates a new file in the folder. `name` must be a plain file name (no
  // separators, not "." or ".."); an existing file or link of that name is
  // never opened, and the failure names it.
  OutputFile CreateNewFile(std::string_view name) const;
  const std::string& path() const { return path_; }

 private:
  // `fd` is the system's: a descriptor on POSIX, a HANDLE on Windows.
  PictureFolder(std::string path, std::intptr_t fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  std::intptr_t fd_ = -1;  // the folder, opened once
};

}  // namespace krx
