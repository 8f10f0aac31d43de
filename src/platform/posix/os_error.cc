/*
 * Turns an errno value into a short message picked by case and, separately, into the system's
 * trimmed description of it.
 */
#include "platform/os_error.h"

#include <cerrno>

#include "platform/posix/error_numbers.h"

namespace krx {

std::string OutputFileErrorMessage(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return "Invalid filename";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
      return "I/O error 112";  // the number Windows gives a full disk
    default:
      // The cases compare the build's own errno constants; the number shown is Linux's, so EIO
      // reads "I/O error 5".
      return "I/O error " + std::to_string(LinuxErrorNumber(error_number));
  }
}

std::string OsErrorDescription(int error_number) {
  return TrimmedDescription(LinuxErrorText(error_number));
}

std::string DiskFullDescription() { return OsErrorDescription(ENOSPC); }

}  // namespace krx
