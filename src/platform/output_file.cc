#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"

namespace krx {

namespace {

[[noreturn]] void ThrowOsError(int error_number) {
  throw Error(OutputFileErrorMessage(error_number));
}

}  // namespace

OutputFile OutputFile::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowOsError(errno);
  return OutputFile(fd);
}

OutputFile::OutputFile(int fd) : Writer(kBlockSize), fd_(fd) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : Writer(std::move(other)), fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    Writer::operator=(std::move(other));
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  // Text still buffered is dropped: only Close completes the file.
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Sink(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowOsError(errno);
    }
    if (n == 0) ThrowOsError(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::Close() {
  Flush();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) ThrowOsError(errno);
}

}  // namespace krx
