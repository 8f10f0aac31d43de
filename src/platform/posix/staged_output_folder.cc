// POSIX: the lock is flock on the lock file, which the system lets go with
// the process. The web build, whose file systems take no locks, has
// src/platform/web/staged_output_folder.cc in place of this file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/staged_output_folder.h"

#include "platform/posix/move_new.h"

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

std::error_code StagedOutputFolder::MoveToNewName(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  const int error_number = MoveNew(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  return std::error_code(error_number, std::generic_category());
}

}  // namespace krx
