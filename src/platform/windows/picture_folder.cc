// Windows: CreateDirectory, the folder held open without FILE_SHARE_DELETE,
// a staging folder inside it, files created with CREATE_NEW, moved with
// MoveFileEx. A replaced file is moved aside into the staging folder first.
// While the run lasts it holds a lock file in the folder, opened sharing
// nothing and deleted when its handle closes, which the system does however
// the process ends: while a run holds it no other can, and a staging folder
// found by the run that holds it is a dead run's.
#include "platform/picture_folder.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/output_file.h"
#include "platform/windows/signal_cleanup.h"
#include "platform/windows/wide.h"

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

// The names in `folder` matching `pattern` (a wildcard), and whether each is a folder.
std::vector<std::pair<std::string, bool>> ListNames(const std::string& folder,
                                                    const std::string& pattern) {
  std::vector<std::pair<std::string, bool>> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(Wide(folder + "\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Utf8(found.cFileName);
    if (name != "." && name != "..") {
      names.emplace_back(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                   !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// Removes the staging folders in `folder`, whose lock this run holds, but one
// that keeps files it replaced and was not finished: a run killed while
// naming its files leaves the user's files there.
void RemoveDeadStaging(const std::string& folder) {
  for (const auto& [name, is_folder] : ListNames(folder, ".krx-pictures-*")) {
    if (!is_folder || !PictureFolder::IsStagingName(name)) continue;
    const std::string staging = folder + "\\" + name;
    const auto files = ListNames(staging, "*");
    bool keeps = false;
    bool finished = false;
    for (const auto& file : files) {
      keeps = keeps || PictureFolder::IsKeptName(file.first);
      finished = finished || file.first == PictureFolder::kFinishedName;
    }
    if (keeps && !finished) continue;
    for (const auto& file : files) ::DeleteFileW(Wide(staging + "\\" + file.first).c_str());
    ::RemoveDirectoryW(Wide(staging).c_str());
  }
}

}  // namespace

PictureFolder PictureFolder::OpenOrCreate(const std::string& path) {
  const auto fail = [&](DWORD error_number) -> PictureFolder {
    throw Error("Cannot use the pictures folder \"" + path +
                "\": " + OsErrorDescription(static_cast<int>(error_number)));
  };
  const std::string resolved = WithoutTrailingDots(path);
  const bool created = ::CreateDirectoryW(Wide(resolved).c_str(), nullptr) != 0;
  if (!created && ::GetLastError() != ERROR_ALREADY_EXISTS) return fail(::GetLastError());
  // The folder itself, not what a link or junction points to; held open
  // without FILE_SHARE_DELETE, so it cannot be renamed or replaced by a link
  // while files are added to it.
  const HANDLE folder = ::CreateFileW(
      Wide(resolved).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
  const std::string lock_path = resolved + "\\.krx-lock";
  const HANDLE lock =
      ::CreateFileW(Wide(lock_path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    const DWORD lock_error = ::GetLastError();
    // Another run's, or one whose deletion is pending as that run ends.
    if (lock_error == ERROR_SHARING_VIOLATION ||
        (lock_error == ERROR_ACCESS_DENIED &&
         ::GetFileAttributesW(Wide(lock_path).c_str()) != INVALID_FILE_ATTRIBUTES)) {
      throw BusyError(path);
    }
    return fail(lock_error);
  }
  opened.lock_ = reinterpret_cast<std::intptr_t>(lock);
  RemoveDeadStaging(resolved);
  opened.signal_slot_ = signal_cleanup::AddPictureFolder(created ? resolved : std::string());
  if (created) signal_cleanup::SetHandles(opened.signal_slot_, opened.fd_, opened.lock_);
  return opened;
}

PictureFolder::~PictureFolder() {
  if (fd_ == -1) return;  // moved from
  if (committed_) Finish();
  // The console's handler no longer closes them.
  signal_cleanup::SetHandles(signal_slot_, -1, -1);
  // Closed first, so that a folder created here can be removed; the lock
  // file goes as its handle closes.
  if (lock_ != -1) ::CloseHandle(AsHandle(std::exchange(lock_, -1)));
  ::CloseHandle(AsHandle(std::exchange(fd_, -1)));
  if (!committed_) Discard();
}

void PictureFolder::OpenStaging() {
  static std::minstd_rand random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".krx-pictures-" + std::to_string(random() % 1000000);
    if (::CreateDirectoryW(Wide(resolved_ + "\\" + name).c_str(), nullptr)) {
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

std::string PictureFolder::StagedPath(std::size_t index) const {
  return resolved_ + "\\" + staging_name_ + "\\" + std::to_string(index + 1);
}

std::string PictureFolder::KeptPath(std::size_t index) const {
  return resolved_ + "\\" + staging_name_ + "\\" + KeptName(index);
}

std::string PictureFolder::TargetPath(std::size_t index) const {
  return resolved_ + "\\" + names_[index];
}

std::size_t PictureFolder::Add(std::string_view name) {
  std::string file_name(name);
  if (!IsPlainName(file_name) || IsOwnName(file_name)) {
    throw FileError(file_name, static_cast<int>(ERROR_INVALID_NAME));
  }
  const signal_cleanup::CreationGuard guard;
  if (staging_name_.empty()) OpenStaging();
  // Counted before it exists, so that an interruption never finds a file it does not know.
  signal_cleanup::SetCount(signal_slot_, names_.size() + 1);
  names_.push_back(std::move(file_name));
  kept_.push_back(false);
  return names_.size() - 1;
}

void PictureFolder::Write(std::size_t number, std::string_view name, std::string_view bytes) {
  const signal_cleanup::CreationGuard guard;
  const std::string staged = resolved_ + "\\" + staging_name_ + "\\" + std::to_string(number + 1);
  const HANDLE file =
      ::CreateFileW(Wide(staged).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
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
    const DWORD attributes = ::GetFileAttributesW(Wide(resolved_ + "\\" + name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (overwrite && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw FileError(name, static_cast<int>(ERROR_DIRECTORY));
    }
    if (clashes++ == 0) first = &name;
  }
  if (clashes > 0 && !overwrite) {
    throw ClashError(clashes, *first);
  }
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const DWORD error_number =
        overwrite ? static_cast<DWORD>(Replace(i))
        : ::MoveFileExW(Wide(StagedPath(i)).c_str(), Wide(TargetPath(i)).c_str(), 0)
            ? ERROR_SUCCESS
            : ::GetLastError();
    if (error_number != ERROR_SUCCESS) {
      Revoke();
      if (error_number == ERROR_ALREADY_EXISTS || error_number == ERROR_FILE_EXISTS) {
        throw ClashError(1, names_[i]);
      }
      throw FileError(names_[i], static_cast<int>(error_number));
    }
    moved_ = i + 1;
  }
  // The staging folder now holds the replaced files only, kept for Revoke
  // until Finish.
  committed_ = true;
}

void PictureFolder::Finish() noexcept {
  if (!staging_name_.empty()) {
    const bool kept = std::find(kept_.begin(), kept_.end(), true) != kept_.end();
    const std::string marker = resolved_ + "\\" + staging_name_ + "\\" + kFinishedName;
    // Marked first, so that the next run removes what a run killed meanwhile leaves.
    if (kept) {
      const HANDLE file = ::CreateFileW(Wide(marker).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (kept_[i]) ::DeleteFileW(Wide(KeptPath(i)).c_str());
    }
    if (kept) ::DeleteFileW(Wide(marker).c_str());
    ::RemoveDirectoryW(Wide(resolved_ + "\\" + staging_name_).c_str());
  }
  signal_cleanup::Remove(std::exchange(signal_slot_, -1));
}

int PictureFolder::Replace(std::size_t index) {
  const std::string to = TargetPath(index);
  const std::string kept = KeptPath(index);
  if (::GetFileAttributesW(Wide(to).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return ::MoveFileExW(Wide(StagedPath(index)).c_str(), Wide(to).c_str(), 0)
               ? 0
               : static_cast<int>(::GetLastError());
  }
  if (!::MoveFileExW(Wide(to).c_str(), Wide(kept).c_str(), 0))
    return static_cast<int>(::GetLastError());
  kept_[index] = true;
  if (::MoveFileExW(Wide(StagedPath(index)).c_str(), Wide(to).c_str(), 0)) return 0;
  const int error_number = static_cast<int>(::GetLastError());
  if (::MoveFileExW(Wide(kept).c_str(), Wide(to).c_str(), 0)) kept_[index] = false;
  return error_number;
}

void PictureFolder::Revoke() noexcept {
  for (std::size_t i = 0; i < moved_; ++i) {
    // The replaced file goes back over the new one.
    if (kept_[i] && ::MoveFileExW(Wide(KeptPath(i)).c_str(), Wide(TargetPath(i)).c_str(),
                                  MOVEFILE_REPLACE_EXISTING)) {
      kept_[i] = false;
    } else if (!kept_[i]) {
      ::DeleteFileW(Wide(TargetPath(i)).c_str());
    }
  }
  moved_ = 0;
  committed_ = false;
  Discard();
}

void PictureFolder::Discard() noexcept {
  if (!staging_name_.empty()) {
    const std::string staging = resolved_ + "\\" + staging_name_;
    for (std::size_t i = moved_; i < names_.size(); ++i) ::DeleteFileW(Wide(StagedPath(i)).c_str());
    // A replaced file that could not be put back stays, and the staging folder with it.
    ::RemoveDirectoryW(Wide(staging).c_str());
  }
  names_.clear();
  kept_.clear();
  signal_cleanup::Remove(std::exchange(signal_slot_, -1));
  // Only when empty, and (the folder being held open without FILE_SHARE_DELETE)
  // only once it is closed: nothing else is removed.
  if (created_ && fd_ == -1) ::RemoveDirectoryW(Wide(resolved_).c_str());
}

}  // namespace krx
