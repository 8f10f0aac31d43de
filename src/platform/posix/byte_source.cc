#include "platform/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenFailure(path, errno);
  struct stat info {};
  int error_number = 0;
  if (::fstat(fd, &info) != 0) {
    error_number = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error_number = EISDIR;  // a directory is no catalog file
  }
  if (error_number != 0) {
    ::close(fd);
    ThrowOpenFailure(path, error_number);
  }
  const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return std::make_unique<FileSource>(Opened{}, fd, size);
}

FileSource::~FileSource() { ::close(static_cast<int>(fd_)); }

std::size_t FileSource::ReadAt(std::uint64_t offset, std::span<char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    const ssize_t n = ::pread(static_cast<int>(fd_), out.data() + done, out.size() - done,
                              static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file, or an error that ends the readable bytes here
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace krx
