#include "platform/byte_source.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace krx {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

[[noreturn]] void ThrowOpenFailure(const std::string& path, DWORD error_number) {
  throw Error("Cannot open file \"" + AbsolutePath(path) + "\". " +
              OsErrorDescription(static_cast<int>(error_number)));
}

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  // No sharing: nobody else may open the catalog while it is read.
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowOpenFailure(path, ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    const DWORD error_number = ::GetLastError();
    ::CloseHandle(file);
    ThrowOpenFailure(path, error_number);
  }
  return std::make_unique<FileSource>(
      Opened{}, reinterpret_cast<std::intptr_t>(file),
      size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0);
}

FileSource::~FileSource() { ::CloseHandle(AsHandle(fd_)); }

std::size_t FileSource::ReadAt(std::uint64_t offset, std::span<char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD n = 0;
    // A failed read (ERROR_HANDLE_EOF past the end, or any other) ends the
    // readable bytes here.
    if (!::ReadFile(AsHandle(fd_), out.data() + done, want, &n, &position) || n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace krx
