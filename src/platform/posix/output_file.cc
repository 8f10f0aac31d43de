/*
 * Writes a file or standard output through a descriptor the object owns. Writer's buffered bytes
 * reach the system in Sink, and Close flushes them before it closes the descriptor. An fd_ of -1
 * means that nothing is owned, which is how moves and Close keep a descriptor from being closed
 * twice.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"

namespace krx {

namespace {

[[noreturn]] void ThrowOsError(int error_number, std::string_view action, const std::string& path) {
  // Standard output has no path.
  const std::string name = path.empty() ? "standard output" : "\"" + path + "\"";
  throw Error(OutputFileErrorMessage(error_number), "cannot " + std::string(action) + " " + name +
                                                        ": " + OsErrorDescription(error_number));
}

}  // namespace

OutputFile OutputFile::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowOsError(errno, "create", path);
  return OutputFile(fd, path);
}

// Descriptor 1 is owned like any other, so Close or the destructor closes it.
OutputFile OutputFile::StandardOutput() { return OutputFile(STDOUT_FILENO); }

OutputFile::OutputFile(std::intptr_t fd, std::string path)
    : Writer(kBlockSize), fd_(fd), path_(std::move(path)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : Writer(std::move(other)), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    // Moves the base part alone; other's fd_ and path_ are still intact for the lines below.
    Writer::operator=(std::move(other));
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  // Text still buffered is dropped: only Close completes the file.
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

void OutputFile::Sink(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than offered: if 4 of 10 go out, the loop offers the remaining
    // 6.
    const ssize_t n = ::write(static_cast<int>(fd_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowOsError(errno, "write", path_);
    }
    // No progress and no errno: reported as a full disk, since retrying could loop forever.
    if (n == 0) ThrowOsError(ENOSPC, "write", path_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::Close() {
  Flush();
  // Given up before closing, so that the destructor leaves the descriptor alone if this throws.
  const int fd = static_cast<int>(std::exchange(fd_, -1));
  if (::close(fd) != 0 && errno != EINTR) ThrowOsError(errno, "close", path_);
}

}  // namespace krx
