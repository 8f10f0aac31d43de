#include "platform/picture_folder.h"

#include <windows.h>

#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"

namespace krx {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

PictureFolder PictureFolder::OpenOrCreate(const std::string& path) {
  const auto fail = [&](DWORD error_number) -> PictureFolder {
    throw Error("Cannot use the pictures folder \"" + path +
                "\": " + OsErrorDescription(static_cast<int>(error_number)));
  };
  if (!::CreateDirectoryA(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(::GetLastError());
  }
  // The folder itself, not what a link or junction points to; held open
  // without FILE_SHARE_DELETE, so it cannot be renamed or replaced by a link
  // while files are created in it.
  const HANDLE folder = ::CreateFileA(
      path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return fail(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error_number = ERROR_SUCCESS;
  if (!::GetFileInformationByHandle(folder, &info)) {
    error_number = ::GetLastError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    ::CloseHandle(folder);
    throw Error("Cannot use the pictures folder \"" + path + "\": it is a symbolic link");
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error_number = ERROR_DIRECTORY;
  }
  if (error_number != ERROR_SUCCESS) {
    ::CloseHandle(folder);
    return fail(error_number);
  }
  return PictureFolder(path, reinterpret_cast<std::intptr_t>(folder));
}

PictureFolder::PictureFolder(PictureFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

PictureFolder::~PictureFolder() {
  if (fd_ != -1) ::CloseHandle(AsHandle(fd_));
}

OutputFile PictureFolder::CreateNewFile(std::string_view name) const {
  const std::string file_name(name);
  const auto fail = [&](DWORD error_number) -> OutputFile {
    throw Error("Cannot create the picture file \"" + file_name + "\" in \"" + path_ +
                "\": " + OsErrorDescription(static_cast<int>(error_number)));
  };
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
    return fail(ERROR_INVALID_NAME);
  }
  // CREATE_NEW never opens what exists, a link included.
  const std::string path = path_ + "\\" + file_name;
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(::GetLastError());
  // Names such as NUL or COM1 open a device in any folder.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return fail(ERROR_INVALID_NAME);
  }
  return OutputFile(reinterpret_cast<std::intptr_t>(file), path);
}

}  // namespace krx
