// POSIX: renameat2(RENAME_NOREPLACE), else linkat and unlinkat, else an
// O_EXCL placeholder and renameat; each step taken when the one before it
// says the file system does not have it.
#include "platform/posix/move_new.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/posix/signal_cleanup.h"

namespace krx {

namespace {

#ifdef RENAME_NOREPLACE
// The answers of a system or file system that lacks the call or the feature
// rather than refusing this move.
bool Unsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP ||
         error_number == EOPNOTSUPP;
}
#endif

// The answers of a file system without hard links (EMLINK: emscripten's;
// EPERM: FAT's, exFAT's and many FUSE file systems').
bool NoHardLinks(int error_number) {
  return error_number == EPERM || error_number == EMLINK || error_number == ENOSYS ||
         error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// Claims `to` with an empty file of its own (O_EXCL refuses an existing
// name, in the file system's own sense of equal names), or an empty folder
// for a folder, which the rename then replaces. Unlike a link, these are two
// steps: the signals that clean up wait for both, but a process killed
// outright between them leaves the empty file under the final name, and a
// process that opens the placeholder meanwhile writes into a file about to
// be replaced.
int MoveOverPlaceholder(int from_fd, const char* from, int to_fd, const char* to) {
  try {
    struct stat status {};
    if (::fstatat(from_fd, from, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    const bool folder = S_ISDIR(status.st_mode);
    const signal_cleanup::CreationGuard guard;
    if (folder) {
      if (::mkdirat(to_fd, to, 0700) != 0) return errno;
    } else {
      const int placeholder =
          ::openat(to_fd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (placeholder < 0) return errno;
      ::close(placeholder);
    }
    if (::renameat(from_fd, from, to_fd, to) != 0) {
      const int error_number = errno;
      ::unlinkat(to_fd, to, folder ? AT_REMOVEDIR : 0);
      return error_number;
    }
    return 0;
  } catch (const Error&) {
    return EINTR;  // the process is ending by a signal
  }
}

}  // namespace

int MoveNew(int from_fd, const char* from, int to_fd, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (!Unsupported(errno)) return errno;
#endif
  if (::linkat(from_fd, from, to_fd, to, 0) == 0) {
    ::unlinkat(from_fd, from, 0);
    return 0;
  }
  if (!NoHardLinks(errno)) return errno;
  return MoveOverPlaceholder(from_fd, from, to_fd, to);
}

}  // namespace krx
