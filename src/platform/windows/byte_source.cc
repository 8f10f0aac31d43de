#include "platform/byte_source.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/windows/wide.h"

namespace krx {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

[[noreturn]] void ThrowOpenFailure(const std::string& path, DWORD error_number) {
  throw Error("Cannot open file \"" + AbsolutePath(path) + "\". " +
              OsErrorDescription(static_cast<int>(error_number)));
}

[[noreturn]] void ThrowReadFailure(DWORD error) {
  throw Error(OsErrorDescription(static_cast<int>(error)));
}

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  // No sharing: nobody else may open the catalog while it is read.
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowOpenFailure(path, ::GetLastError());
  // A file on disk is read at offsets; a pipe or a console is read forward.
  std::optional<std::uint64_t> size;
  if (::GetFileType(file) == FILE_TYPE_DISK) {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file, &length)) {
      const DWORD error_number = ::GetLastError();
      ::CloseHandle(file);
      ThrowOpenFailure(path, error_number);
    }
    size = length.QuadPart > 0 ? static_cast<std::uint64_t>(length.QuadPart) : 0;
  }
  return std::make_unique<FileSource>(Opened{}, reinterpret_cast<std::intptr_t>(file), size);
}

std::unique_ptr<FileSource> FileSource::StandardInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    throw Error("Cannot read standard input: " +
                OsErrorDescription(static_cast<int>(ERROR_INVALID_HANDLE)));
  }
  std::optional<std::uint64_t> size;
  LARGE_INTEGER length{};
  LARGE_INTEGER position{};
  if (::GetFileType(input) == FILE_TYPE_DISK && ::GetFileSizeEx(input, &length) &&
      ::SetFilePointerEx(input, LARGE_INTEGER{}, &position, FILE_CURRENT) &&
      position.QuadPart == 0) {
    size = length.QuadPart > 0 ? static_cast<std::uint64_t>(length.QuadPart) : 0;
  }
  return std::make_unique<FileSource>(Opened{}, reinterpret_cast<std::intptr_t>(input), size,
                                      /*owned=*/false);
}

FileSource::~FileSource() {
  if (owned_) ::CloseHandle(AsHandle(fd_));
}

std::size_t FileSource::ReadOnceAt(std::uint64_t at, std::span<char> out) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(at >> 32);
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
  DWORD n = 0;
  if (!::ReadFile(AsHandle(fd_), out.data(), want, &n, &position)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;  // past the end
    ThrowReadFailure(error);
  }
  return n;
}

namespace {

// Reads what the pipe or console has, up to `out.size()` bytes; 0 at its end
// (a closed pipe reports ERROR_BROKEN_PIPE).
std::size_t ReadSome(HANDLE file, std::span<char> out) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
  DWORD n = 0;
  if (::ReadFile(file, out.data(), want, &n, nullptr)) return n;
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  ThrowReadFailure(error);
}

}  // namespace

std::size_t FileSource::ReadForward(std::uint64_t offset, std::span<char> out) {
  if (offset < consumed_) return 0;
  std::array<char, 64 * 1024> discard;
  while (consumed_ < offset) {  // bytes skipped over are read and dropped
    const std::size_t want = std::min<std::uint64_t>(discard.size(), offset - consumed_);
    const std::size_t n = ReadSome(AsHandle(fd_), std::span(discard.data(), want));
    if (n == 0) return 0;
    consumed_ += n;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t n = ReadSome(AsHandle(fd_), out.subspan(done));
    if (n == 0) break;
    done += n;
  }
  consumed_ += done;
  return done;
}

}  // namespace krx
