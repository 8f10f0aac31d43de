#include "platform/output_file.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/windows/wide.h"

namespace krx {

namespace {

[[noreturn]] void ThrowOsError(DWORD error_number, std::string_view action,
                               const std::string& path) {
  const int number = static_cast<int>(error_number);
  // Standard output has no path.
  const std::string name = path.empty() ? "standard output" : "\"" + path + "\"";
  throw Error(OutputFileErrorMessage(number),
              "cannot " + std::string(action) + " " + name + ": " + OsErrorDescription(number));
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr std::intptr_t kNoFile = -1;  // INVALID_HANDLE_VALUE

}  // namespace

OutputFile OutputFile::Create(const std::string& path) {
  // Others may read the file while it is written, but not write it.
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowOsError(::GetLastError(), "create", path);
  return OutputFile(reinterpret_cast<std::intptr_t>(file), path);
}

OutputFile OutputFile::StandardOutput() {
  return OutputFile(reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE)));
}

OutputFile::OutputFile(std::intptr_t fd, std::string path)
    : Writer(kBlockSize), fd_(fd), path_(std::move(path)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : Writer(std::move(other)),
      fd_(std::exchange(other.fd_, kNoFile)),
      path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ != kNoFile) ::CloseHandle(AsHandle(fd_));
    Writer::operator=(std::move(other));
    fd_ = std::exchange(other.fd_, kNoFile);
    path_ = std::move(other.path_);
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
      ThrowOsError(::GetLastError(), "write", path_);
    }
    if (n == 0) ThrowOsError(ERROR_DISK_FULL, "write", path_);
    bytes.remove_prefix(n);
  }
}

void OutputFile::Close() {
  Flush();
  const HANDLE file = AsHandle(std::exchange(fd_, kNoFile));
  if (!::CloseHandle(file)) ThrowOsError(::GetLastError(), "close", path_);
}

}  // namespace krx
