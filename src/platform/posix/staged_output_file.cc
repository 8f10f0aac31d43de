// POSIX: mkostemp, fchmod, link or rename, unlink.
#include "platform/staged_output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"

namespace krx {

namespace {

[[noreturn]] void Fail(const std::string& path, int error_number) {
  throw Error("Cannot write \"" + path + "\": " + OsErrorDescription(error_number));
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

StagedOutputFile StagedOutputFile::Create(const std::string& path, bool overwrite) {
  // A device or a pipe (/dev/null, a FIFO) is written to directly: renaming
  // a file over it would replace it.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) Fail(path, errno);
    return StagedOutputFile(path, std::string(), OutputFile(fd), overwrite);
  }
  if (!overwrite && Exists(path)) {
    throw Error("\"" + path + "\" exists; use --overwrite to replace it");
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) Fail(path, errno);
  // mkostemp makes the file private; an output file gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    const int error_number = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    Fail(path, error_number);
  }
  return StagedOutputFile(path, std::move(temporary), OutputFile(fd), overwrite);
}

StagedOutputFile::StagedOutputFile(StagedOutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::exchange(other.temporary_path_, {})),
      file_(std::move(other.file_)),
      overwrite_(other.overwrite_) {}

StagedOutputFile::~StagedOutputFile() {
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
}

void StagedOutputFile::Commit() {
  try {
    file_.Close();
  } catch (const Error& failure) {
    throw Error("Cannot write \"" + path_ + "\": " + failure.what());
  }
  if (temporary_path_.empty()) return;  // written in place
  if (overwrite_) {
    if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) Fail(path_, errno);
  } else {
    // link refuses an existing target, so a file that appeared meanwhile stays.
    if (::link(temporary_path_.c_str(), path_.c_str()) != 0) {
      if (errno == EEXIST) throw Error("\"" + path_ + "\" exists; use --overwrite to replace it");
      Fail(path_, errno);
    }
    ::unlink(temporary_path_.c_str());
  }
  temporary_path_.clear();
}

}  // namespace krx
