/*
 * Opens a named file or standard input as a byte source and reads it either at a given offset or
 * strictly forward. Both ways of opening refuse directories and pass on a size only for a regular
 * file. Positioned reads leave the descriptor's own position alone, while forward reads move it
 * and count the bytes in consumed_, so their offsets must not go back. System failures become
 * Error exceptions, except that interrupted reads are tried again.
 */
#include "platform/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace krx {

namespace {

[[noreturn]] void ThrowOpenFailure(const std::string& path, int error_number) {
  throw Error("Cannot open file \"" + AbsolutePath(path) + "\". " +
              OsErrorDescription(error_number));
}

[[noreturn]] void ThrowReadFailure(int error_number) {
  throw Error(OsErrorDescription(error_number));
}

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenFailure(path, errno);
  struct stat info {};
  int error_number = 0;
  // Opening a directory read-only succeeds on POSIX, so it has to be caught here.
  if (::fstat(fd, &info) != 0) {
    error_number = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error_number = EISDIR;  // a directory is no catalog file
  }
  // The number was saved before close, which may overwrite errno.
  if (error_number != 0) {
    ::close(fd);
    ThrowOpenFailure(path, error_number);
  }
  std::optional<std::uint64_t> size;
  if (S_ISREG(info.st_mode)) size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return std::make_unique<FileSource>(Opened{}, fd, size);
}

std::unique_ptr<FileSource> FileSource::StandardInput() {
  struct stat info {};
  int error_number = 0;
  if (::fstat(STDIN_FILENO, &info) != 0) {
    error_number = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error_number = EISDIR;
  }
  if (error_number != 0) {
    throw Error("Cannot read standard input: " + OsErrorDescription(error_number));
  }
  // A regular file is read at offsets from where standard input stands.
  std::optional<std::uint64_t> size;
  // pread counts from the file's beginning, so offsets match the stream only when standard input
  // stands at 0. A file already read up to byte 100 gets no size, just as a pipe does.
  if (S_ISREG(info.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
    size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  return std::make_unique<FileSource>(Opened{}, STDIN_FILENO, size, /*owned=*/false);
}

FileSource::~FileSource() {
  // Standard input is opened with owned_ false and stays open for the rest of the process.
  if (owned_) ::close(static_cast<int>(fd_));
}

// May return fewer bytes than `out` holds; 0 for a non-empty `out` means the end.
std::size_t FileSource::ReadOnceAt(std::uint64_t at, std::span<char> out) {
  for (;;) {
    const ssize_t n =
        ::pread(static_cast<int>(fd_), out.data(), out.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowReadFailure(errno);
    return static_cast<std::size_t>(n);
  }
}

std::size_t FileSource::ReadForward(std::uint64_t offset, std::span<char> out) {
  // Bytes already consumed cannot be read again.
  if (offset < consumed_) return 0;
  std::array<char, 64 * 1024> discard;
  while (consumed_ < offset) {  // bytes skipped over are read and dropped
    // From 0 to offset 100000 this reads at most 65536, then the remaining 34464.
    const std::size_t want = std::min<std::uint64_t>(discard.size(), offset - consumed_);
    const ssize_t n = ::read(static_cast<int>(fd_), discard.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowReadFailure(errno);
    if (n == 0) return 0;
    consumed_ += static_cast<std::size_t>(n);
  }
  std::size_t done = 0;
  // One read of a pipe may return only part, so it repeats until `out` is full or the input ends.
  while (done < out.size()) {
    const ssize_t n = ::read(static_cast<int>(fd_), out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowReadFailure(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  consumed_ += done;
  return done;
}

}  // namespace krx
