// POSIX: the lock is flock on the lock file, which the system lets go with
// the process. The web build, whose file systems take no locks, has
// src/platform/web/staged_output_folder.cc in place of this file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/staged_output_folder.h"

namespace krx {

std::intptr_t StagedOutputFolder::TryLock(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void StagedOutputFolder::Unlock(std::intptr_t lock) noexcept {
  if (lock >= 0) ::close(static_cast<int>(lock));
}

}  // namespace krx
