// Windows: CreateDirectory, the folder held open without FILE_SHARE_DELETE,
// a staging folder inside it, files created with CREATE_NEW, moved with
// MoveFileEx (MOVEFILE_REPLACE_EXISTING to replace).
#include "platform/picture_folder.h"

#include <windows.h>

#include <random>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/output_file.h"
#include "platform/windows/signal_cleanup.h"

namespace krx {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The path without the trailing separators and "\." that would make it name
// a link's target rather than the link.
std::string WithoutTrailingDots(std::string path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  for (;;) {
    if (path.size() > 1 && separator(path.back()) && path[path.size() - 2] != ':') {
      path.pop_back();
    } else if (path.size() > 2 && path.back() == '.' && separator(path[path.size() - 2])) {
      path.resize(path.size() - 2);
    } else {
      return path;
    }
  }
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

}  // namespace

PictureFolder PictureFolder::OpenOrCreate(const std::string& path) {
  const auto fail = [&](DWORD error_number) -> PictureFolder {
    throw Error("Cannot use the pictures folder \"" + path +
                "\": " + OsErrorDescription(static_cast<int>(error_number)));
  };
  const std::string resolved = WithoutTrailingDots(path);
  const bool created = ::CreateDirectoryA(resolved.c_str(), nullptr) != 0;
  if (!created && ::GetLastError() != ERROR_ALREADY_EXISTS) return fail(::GetLastError());
  // The folder itself, not what a link or junction points to; held open
  // without FILE_SHARE_DELETE, so it cannot be renamed or replaced by a link
  // while files are added to it.
  const HANDLE folder = ::CreateFileA(
      resolved.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
  PictureFolder opened(path, resolved, reinterpret_cast<std::intptr_t>(folder), created);
  opened.signal_slot_ = signal_cleanup::AddPictureFolder(created ? resolved : std::string());
  return opened;
}

PictureFolder::~PictureFolder() {
  if (fd_ == -1) return;  // moved from
  // Closed first, so that a folder created here can be removed.
  ::CloseHandle(AsHandle(std::exchange(fd_, -1)));
  if (!committed_) Discard();
}

void PictureFolder::OpenStaging() {
  static std::minstd_rand random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".krx-pictures-" + std::to_string(random() % 1000000);
    if (::CreateDirectoryA((resolved_ + "\\" + name).c_str(), nullptr)) {
      staging_name_ = std::move(name);
      signal_cleanup::SetStaging(signal_slot_, resolved_ + "\\" + staging_name_);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      throw Error("Cannot use the pictures folder \"" + path_ +
                  "\": " + OsErrorDescription(static_cast<int>(::GetLastError())));
    }
  }
  throw Error("Cannot use the pictures folder \"" + path_ +
              "\": " + OsErrorDescription(static_cast<int>(ERROR_ALREADY_EXISTS)));
}

std::size_t PictureFolder::Add(std::string_view name) {
  std::string file_name(name);
  if (!IsPlainName(file_name)) {
    throw FileError(file_name, static_cast<int>(ERROR_INVALID_NAME));
  }
  const signal_cleanup::CreationGuard guard;
  if (staging_name_.empty()) OpenStaging();
  // Counted before it exists, so that an interruption never finds a file it does not know.
  signal_cleanup::SetCount(signal_slot_, names_.size() + 1);
  names_.push_back(std::move(file_name));
  return names_.size() - 1;
}

void PictureFolder::Write(std::size_t number, std::string_view name, std::string_view bytes) {
  const signal_cleanup::CreationGuard guard;
  const std::string staged = resolved_ + "\\" + staging_name_ + "\\" + std::to_string(number + 1);
  const HANDLE file =
      ::CreateFileA(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw FileError(name, static_cast<int>(::GetLastError()));
  }
  OutputFile out(reinterpret_cast<std::intptr_t>(file), path_ + "\\" + std::string(name));
  out.Write(bytes);
  out.Close();
}

void PictureFolder::Commit(bool overwrite) {
  std::size_t clashes = 0;
  const std::string* first = nullptr;
  for (const std::string& name : names_) {
    const DWORD attributes = ::GetFileAttributesA((resolved_ + "\\" + name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (overwrite && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw FileError(name, static_cast<int>(ERROR_DIRECTORY));
    }
    if (clashes++ == 0) first = &name;
  }
  if (clashes > 0 && !overwrite) {
    throw ClashError(clashes, *first);
  }
  const std::string staging = resolved_ + "\\" + staging_name_ + "\\";
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string from = staging + std::to_string(i + 1);
    const std::string to = resolved_ + "\\" + names_[i];
    if (!::MoveFileExA(from.c_str(), to.c_str(), overwrite ? MOVEFILE_REPLACE_EXISTING : 0)) {
      const DWORD error_number = ::GetLastError();
      Revoke();
      if (error_number == ERROR_ALREADY_EXISTS || error_number == ERROR_FILE_EXISTS) {
        throw ClashError(1, names_[i]);
      }
      throw FileError(names_[i], static_cast<int>(error_number));
    }
    moved_ = i + 1;
  }
  if (!staging_name_.empty()) ::RemoveDirectoryA((resolved_ + "\\" + staging_name_).c_str());
  signal_cleanup::Remove(std::exchange(signal_slot_, -1));
  committed_ = true;
}

void PictureFolder::Revoke() noexcept {
  for (std::size_t i = 0; i < moved_; ++i) {
    ::DeleteFileA((resolved_ + "\\" + names_[i]).c_str());
  }
  moved_ = 0;
  committed_ = false;
  Discard();
}

void PictureFolder::Discard() noexcept {
  if (!staging_name_.empty()) {
    const std::string staging = resolved_ + "\\" + staging_name_;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      ::DeleteFileA((staging + "\\" + std::to_string(i + 1)).c_str());
    }
    ::RemoveDirectoryA(staging.c_str());
  }
  signal_cleanup::Remove(std::exchange(signal_slot_, -1));
  // Only when empty, and (the folder being held open without FILE_SHARE_DELETE)
  // only once it is closed: nothing else is removed.
  if (created_ && fd_ == -1) ::RemoveDirectoryA(resolved_.c_str());
}

}  // namespace krx
