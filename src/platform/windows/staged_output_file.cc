// Windows: a file of a short hidden name beside the target, marked for
// deletion while it is written (so that a process ended outright leaves
// nothing), unmarked and moved into place with MoveFileEx at Commit; links in
// the output path followed with GetFinalPathNameByHandle. One that a writer
// opens by name cannot be so marked: it is held open without sharing its
// deletion while it is written, so that a file of such a name that can be
// deleted is a dead run's, which the next run into the folder deletes.
#include "platform/staged_output_file.h"

#include <windows.h>

#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/windows/signal_cleanup.h"
#include "platform/windows/wide.h"

namespace krx {

namespace {

[[noreturn]] void Fail(const std::string& path, DWORD error_number) {
  const int number = static_cast<int>(error_number);
  throw Error(OutputFileErrorMessage(number),
              "cannot write \"" + path + "\": " + OsErrorDescription(number));
}

[[noreturn]] void FailExists(const std::string& path) {
  throw Error("\"" + path + "\" exists; use --overwrite to replace it");
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The file a redirection to `path` would write: a link's final target.
std::string FollowLinks(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  const HANDLE file =
      ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;  // a dangling link: replaced as it is
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = ::GetFinalPathNameByHandleW(file, buffer, std::size(buffer),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(file);
  if (length == 0 || length >= std::size(buffer)) return path;
  return Utf8(std::wstring_view(buffer, length));
}

// The temporary files this process staged and has not yet published or
// discarded: a second staged file in the same folder (an output in parts)
// must not take them for a dead run's.
std::mutex own_mutex;
std::set<std::string> own_files;

void HoldOwn(const std::string& path, bool held) {
  const std::lock_guard<std::mutex> lock(own_mutex);
  if (held) {
    own_files.insert(path);
  } else {
    own_files.erase(path);
  }
}

bool IsOwn(const std::string& path) {
  const std::lock_guard<std::mutex> lock(own_mutex);
  return own_files.contains(path);
}

// Deletes the temporary files in `folder` that no live run holds.
void RemoveDeadTemporaryFiles(const std::string& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(Wide(folder + "\\.krx-*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = found.cFileName;
    const std::wstring_view number = name.substr(5, name.size() - 9);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || number.empty() ||
        number.find_first_not_of(L"0123456789") != std::wstring_view::npos) {
      continue;
    }
    const std::string path = folder + "\\" + Utf8(name);
    if (!IsOwn(path)) ::DeleteFileW(Wide(path).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Marks the open file for deletion when its last handle closes, or unmarks it.
bool MarkForDeletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

}  // namespace

StagedOutputFile StagedOutputFile::Create(const std::string& path, bool overwrite,
                                          bool needs_name) {
  Parts parts(path, FollowLinks(path), overwrite);
  // A device or a pipe (NUL, CON, \\.\pipe\...) is written to directly:
  // moving a file over it would fail or replace it.
  const HANDLE existing =
      ::CreateFileW(Wide(parts.target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (::GetFileType(existing) != FILE_TYPE_DISK) {
      parts.in_place = true;
      return StagedOutputFile(std::move(parts),
                              OutputFile(reinterpret_cast<std::intptr_t>(existing), path));
    }
    ::CloseHandle(existing);
  }
  if (!overwrite && Exists(parts.target)) FailExists(path);
  // A short fresh name beside the target, whatever the length of its name.
  // A writer that opens it by name (SQLite) can: it is shared for writing,
  // and opened without the right to delete it, which SQLite's own opening,
  // sharing no deletion, would refuse.
  static std::minstd_rand random(std::random_device{}());
  const std::string folder = FolderOf(parts.target);
  RemoveDeadTemporaryFiles(folder);
  const DWORD access = needs_name ? GENERIC_WRITE : GENERIC_WRITE | DELETE;
  const DWORD sharing = needs_name ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                   : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = folder + "\\.krx-" + std::to_string(random() % 100000000) + ".tmp";
    const HANDLE file = ::CreateFileW(Wide(temporary).c_str(), access, sharing, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // A writer that opens the file by name cannot open one marked for deletion.
      if (needs_name || !MarkForDeletion(file, true)) {
        parts.signal_slot = signal_cleanup::AddFile(temporary);
      } else {
        parts.unnamed = reinterpret_cast<std::intptr_t>(file);
        parts.signal_slot = signal_cleanup::AddOpenFile(parts.unnamed);
      }
      HoldOwn(temporary, true);
      parts.temporary_path = std::move(temporary);
      StagedOutputFile staged(std::move(parts),
                              OutputFile(reinterpret_cast<std::intptr_t>(file), path));
      // The path is the writer's only while the file can be opened by it.
      if (staged.parts_.unnamed != -1) staged.temporary_path_.clear();
      return staged;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) Fail(path, ::GetLastError());
  }
  Fail(path, ERROR_FILE_EXISTS);
}

void StagedOutputFile::Discard() noexcept {
  // A file marked for deletion goes when file_ closes it; else it is deleted,
  // once closed (its deletion is not shared while it is open).
  if (parts_.unnamed == -1 && !parts_.temporary_path.empty()) {
    try {
      file_.Close();
    } catch (const Error&) {
      // Its contents are not wanted.
    }
    ::DeleteFileW(Wide(parts_.temporary_path).c_str());
  }
  HoldOwn(parts_.temporary_path, false);
  signal_cleanup::Remove(parts_.signal_slot);
  pending_ = false;
}

void StagedOutputFile::Publish() {
  if (parts_.unnamed != -1) {
    // From here the file is named: the signal table removes it on Ctrl+C.
    signal_cleanup::Remove(parts_.signal_slot);
    parts_.signal_slot = signal_cleanup::AddFile(parts_.temporary_path);
    if (!MarkForDeletion(reinterpret_cast<HANDLE>(parts_.unnamed), false)) {
      Fail(parts_.path, ::GetLastError());
    }
    parts_.unnamed = -1;
  }
  file_.Close();
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target, so
  // a file that appeared meanwhile stays.
  if (!::MoveFileExW(Wide(parts_.temporary_path).c_str(), Wide(parts_.target).c_str(),
                     parts_.overwrite ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD error_number = ::GetLastError();
    if (!parts_.overwrite &&
        (error_number == ERROR_ALREADY_EXISTS || error_number == ERROR_FILE_EXISTS)) {
      FailExists(parts_.path);
    }
    Fail(parts_.path, error_number);
  }
  HoldOwn(parts_.temporary_path, false);
  signal_cleanup::Remove(parts_.signal_slot);
  pending_ = false;
}

// Windows names every staged file: no path of a descriptor reaches one.
std::optional<DescriptorFile> DescriptorFile::Open(std::string_view) { return std::nullopt; }

DescriptorFile::DescriptorFile(DescriptorFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

DescriptorFile::~DescriptorFile() = default;

int DescriptorFile::ReadAt(std::uint64_t, std::span<char>, std::size_t& read) {
  read = 0;
  return static_cast<int>(ERROR_INVALID_HANDLE);
}

int DescriptorFile::WriteAt(std::uint64_t, std::span<const char>) {
  return static_cast<int>(ERROR_INVALID_HANDLE);
}

int DescriptorFile::Truncate(std::uint64_t) { return static_cast<int>(ERROR_INVALID_HANDLE); }

int DescriptorFile::Size(std::uint64_t&) { return static_cast<int>(ERROR_INVALID_HANDLE); }

bool HoldsUnnamedFiles(const std::string&) {
  return true;  // a scratch file is deleted on close, on every file system
}

}  // namespace krx
