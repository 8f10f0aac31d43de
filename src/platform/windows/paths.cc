#include "platform/paths.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/wide.h"

namespace krx {

std::string AbsolutePath(std::string_view path) {
  const std::wstring given = Wide(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::string(path);  // a name the system cannot expand stays as given
    if (length < full.size()) {
      full.resize(length);
      return Utf8(full);
    }
    full.resize(length);  // the size it needs, its terminating zero included
  }
}

// Paths are UTF-8 already.
std::string PathAsUtf8(std::string_view path) { return std::string(path); }

namespace {

// The ANSI code page's spelling of `wide`, or "" when the page lacks a character of it.
std::string AnsiSpelling(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  const int bytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                          0, nullptr, &lossy);
  if (bytes <= 0 || lossy) return {};
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), bytes,
                        nullptr, &lossy);
  return lossy ? std::string() : ansi;
}

// The folder's own name or its short name, as the ANSI code page spells it, or "".
std::string AnsiFolderName(const std::wstring& folder) {
  if (std::string ansi = AnsiSpelling(folder); !ansi.empty()) return ansi;
  std::wstring short_name(MAX_PATH, L'\0');
  const DWORD length =
      ::GetShortPathNameW(folder.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
  if (length == 0 || length >= short_name.size()) return {};
  short_name.resize(length);
  return AnsiSpelling(short_name);
}

}  // namespace

std::string FolderForNarrowCalls(const std::string& folder) {
  if (std::string ansi = AnsiFolderName(Wide(folder)); !ansi.empty()) return ansi;
  wchar_t temporary[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return {};
  return AnsiFolderName(std::wstring(temporary, length));
}

std::FILE* OpenStdioFile(const std::string& path, const char* mode) {
  return ::_wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

namespace {

// Reads the volume serial number and file index of an existing file; false
// when there is no such file or it cannot be opened.
bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access rights asked: the attributes can be read even of a file open
  // elsewhere without sharing. Folders open only with backup semantics.
  const HANDLE file =
      ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  return known;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  return Identify(a, ia) && Identify(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

const char kPathSeparator = '\\';

bool PathExists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FolderTakesNewFiles(const std::string& folder) {
  const std::string probe =
      folder + "\\krxexport-" + std::to_string(::GetCurrentProcessId()) + ".tmp";
  // Removed by the system as the handle closes.
  const HANDLE file = ::CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

std::string DocumentsFolder() {
  wchar_t* path = nullptr;
  std::string folder;
  if (::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path) == S_OK) folder = Utf8(path);
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace krx
