// POSIX: mkdir, open(O_DIRECTORY | O_NOFOLLOW), openat(O_CREAT | O_EXCL | O_NOFOLLOW).
#include "platform/picture_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"

namespace krx {

PictureFolder PictureFolder::OpenOrCreate(const std::string& path) {
  const auto fail = [&](int error_number) -> PictureFolder {
    throw Error("Cannot use the pictures folder \"" + path +
                "\": " + OsErrorDescription(error_number));
  };
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error_number = errno;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      throw Error("Cannot use the pictures folder \"" + path + "\": it is a symbolic link");
    }
    return fail(error_number);
  }
  return PictureFolder(path, fd);
}

PictureFolder::PictureFolder(PictureFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

PictureFolder::~PictureFolder() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

OutputFile PictureFolder::CreateNewFile(std::string_view name) const {
  const std::string file_name(name);
  const auto fail = [&](int error_number) -> OutputFile {
    throw Error("Cannot create the picture file \"" + file_name + "\" in \"" + path_ +
                "\": " + OsErrorDescription(error_number));
  };
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find('/') != std::string::npos || file_name.find('\0') != std::string::npos) {
    return fail(EINVAL);
  }
  const int fd = ::openat(static_cast<int>(fd_), file_name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  return OutputFile(fd);
}

}  // namespace krx
