#include "platform/os_error.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/windows/wide.h"

namespace krx {

std::string OutputFileErrorMessage(int error_number) {
  switch (error_number) {
    case ERROR_FILE_NOT_FOUND:
      return "File not found";
    case ERROR_PATH_NOT_FOUND:
      return "Invalid filename";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case ERROR_ACCESS_DENIED:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(error_number);
  }
}

std::string OsErrorDescription(int error_number) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = Utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  return TrimmedDescription(std::move(text));
}

std::string DiskFullDescription() { return OsErrorDescription(ERROR_DISK_FULL); }

}  // namespace krx
