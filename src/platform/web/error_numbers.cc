// WebAssembly: emscripten's C library numbers the errors otherwise than Linux
// and words them otherwise than glibc; the errors a file operation can give
// are translated to Linux's numbers and glibc's texts.
#include "platform/posix/error_numbers.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace krx {
namespace {

struct LinuxError {
  int error_number;  // this build's
  int linux_number;
  std::string_view text;
};

constexpr LinuxError kLinuxErrors[] = {
    {EPERM, 1, "Operation not permitted"},
    {ENOENT, 2, "No such file or directory"},
    {ESRCH, 3, "No such process"},
    {EINTR, 4, "Interrupted system call"},
    {EIO, 5, "Input/output error"},
    {ENXIO, 6, "No such device or address"},
    {E2BIG, 7, "Argument list too long"},
    {ENOEXEC, 8, "Exec format error"},
    {EBADF, 9, "Bad file descriptor"},
    {ECHILD, 10, "No child processes"},
    {EAGAIN, 11, "Resource temporarily unavailable"},
    {ENOMEM, 12, "Cannot allocate memory"},
    {EACCES, 13, "Permission denied"},
    {EFAULT, 14, "Bad address"},
    {EBUSY, 16, "Device or resource busy"},
    {EEXIST, 17, "File exists"},
    {EXDEV, 18, "Invalid cross-device link"},
    {ENODEV, 19, "No such device"},
    {ENOTDIR, 20, "Not a directory"},
    {EISDIR, 21, "Is a directory"},
    {EINVAL, 22, "Invalid argument"},
    {ENFILE, 23, "Too many open files in system"},
    {EMFILE, 24, "Too many open files"},
    {ENOTTY, 25, "Inappropriate ioctl for device"},
    {ETXTBSY, 26, "Text file busy"},
    {EFBIG, 27, "File too large"},
    {ENOSPC, 28, "No space left on device"},
    {ESPIPE, 29, "Illegal seek"},
    {EROFS, 30, "Read-only file system"},
    {EMLINK, 31, "Too many links"},
    {EPIPE, 32, "Broken pipe"},
    {EDOM, 33, "Numerical argument out of domain"},
    {ERANGE, 34, "Numerical result out of range"},
    {EDEADLK, 35, "Resource deadlock avoided"},
    {ENAMETOOLONG, 36, "File name too long"},
    {ENOLCK, 37, "No locks available"},
    {ENOSYS, 38, "Function not implemented"},
    {ENOTEMPTY, 39, "Directory not empty"},
    {ELOOP, 40, "Too many levels of symbolic links"},
    {EOVERFLOW, 75, "Value too large for defined data type"},
    {EOPNOTSUPP, 95, "Operation not supported"},
    {EDQUOT, 122, "Disk quota exceeded"},
    {ESTALE, 116, "Stale file handle"},
    {ETIMEDOUT, 110, "Connection timed out"},
    {ECANCELED, 125, "Operation canceled"},
};

const LinuxError* Find(int error_number) {
  for (const LinuxError& error : kLinuxErrors) {
    if (error.error_number == error_number) return &error;
  }
  return nullptr;
}

}  // namespace

int LinuxErrorNumber(int error_number) {
  const LinuxError* error = Find(error_number);
  return error != nullptr ? error->linux_number : error_number;
}

std::string LinuxErrorText(int error_number) {
  const LinuxError* error = Find(error_number);
  return error != nullptr ? std::string(error->text) : std::strerror(error_number);
}

}  // namespace krx
