#include "platform/output_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"

namespace krx {

namespace {

[[noreturn]] void ThrowOsError(DWORD error_number) {
  throw Error(OutputFileErrorMessage(static_cast<int>(error_number)));
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr std::intptr_t kNoFile = -1;  // INVALID_HANDLE_VALUE

}  // namespace

OutputFile OutputFile::Create(const std::string& path) {
  // Others may read the file while it is written, but not write it.
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowOsError(::GetLastError());
  return OutputFile(reinterpret_cast<std::intptr_t>(file));
}

OutputFile::OutputFile(std::intptr_t fd) : Writer(kBlockSize), fd_(fd) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : Writer(std::move(other)), fd_(std::exchange(other.fd_, kNoFile)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ != kNoFile) ::CloseHandle(AsHandle(fd_));
    Writer::operator=(std::move(other));
    fd_ = std::exchange(other.fd_, kNoFile);
  }
  return *this;
}

OutputFile::~OutputFile() {
  // Text still buffered is dropped: only Close completes the file.
  if (fd_ != kNoFile) ::CloseHandle(AsHandle(fd_));
}

void OutputFile::Sink(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(AsHandle(fd_), bytes.data(), want, &n, nullptr)) {
      ThrowOsError(::GetLastError());
    }
    if (n == 0) ThrowOsError(ERROR_DISK_FULL);
    bytes.remove_prefix(n);
  }
}

void OutputFile::Close() {
  Flush();
  const HANDLE file = AsHandle(std::exchange(fd_, kNoFile));
  if (!::CloseHandle(file)) ThrowOsError(::GetLastError());
}

}  // namespace krx
