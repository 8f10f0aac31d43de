#include "platform/staged_output_file.h"

#include <windows.h>

#include <random>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"

namespace krx {

namespace {

[[noreturn]] void Fail(const std::string& path, DWORD error_number) {
  throw Error("Cannot write \"" + path +
              "\": " + OsErrorDescription(static_cast<int>(error_number)));
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

StagedOutputFile StagedOutputFile::Create(const std::string& path, bool overwrite) {
  // A device or a pipe (NUL, CON, \\.\pipe\...) is written to directly:
  // moving a file over it would fail or replace it.
  const HANDLE existing =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (::GetFileType(existing) != FILE_TYPE_DISK) {
      return StagedOutputFile(path, std::string(),
                              OutputFile(reinterpret_cast<std::intptr_t>(existing), path),
                              overwrite);
    }
    ::CloseHandle(existing);
  }
  if (!overwrite && Exists(path)) {
    throw Error("\"" + path + "\" exists; use --overwrite to replace it");
  }
  // A fresh name beside the target. The file may be deleted while it is
  // open (FILE_SHARE_DELETE), so the destructor can remove it before closing,
  // and opened again for writing (FILE_SHARE_WRITE), as a database library
  // writing the temporary file through its own handle does.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = path + "." + std::to_string(random() % 1000000);
    const HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return StagedOutputFile(path, std::move(temporary),
                              OutputFile(reinterpret_cast<std::intptr_t>(file), path), overwrite);
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) Fail(path, ::GetLastError());
  }
  Fail(path, ERROR_FILE_EXISTS);
}

StagedOutputFile::StagedOutputFile(StagedOutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::exchange(other.temporary_path_, {})),
      file_(std::move(other.file_)),
      overwrite_(other.overwrite_) {}

StagedOutputFile::~StagedOutputFile() {
  if (!temporary_path_.empty()) ::DeleteFileA(temporary_path_.c_str());
}

void StagedOutputFile::Commit() {
  try {
    file_.Close();
  } catch (const Error& failure) {
    throw Error("Cannot write \"" + path_ + "\": " + failure.what());
  }
  if (temporary_path_.empty()) return;  // written in place
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target, so
  // a file that appeared meanwhile stays.
  if (!::MoveFileExA(temporary_path_.c_str(), path_.c_str(),
                     overwrite_ ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD error_number = ::GetLastError();
    if (!overwrite_ &&
        (error_number == ERROR_ALREADY_EXISTS || error_number == ERROR_FILE_EXISTS)) {
      throw Error("\"" + path_ + "\" exists; use --overwrite to replace it");
    }
    Fail(path_, error_number);
  }
  temporary_path_.clear();
}

}  // namespace krx
