// POSIX: open(O_TMPFILE) and linkat where Linux offers them, else a file of
// a short hidden name, moved into place with MoveNew (move_new.h) or rename;
// links in the output path followed with readlink.
#include "platform/staged_output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <random>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/posix/move_new.h"
#include "platform/posix/signal_cleanup.h"

namespace krx {

namespace {

[[noreturn]] void Fail(const std::string& path, int error_number) {
  throw Error(OutputFileErrorMessage(error_number),
              "cannot write \"" + path + "\": " + OsErrorDescription(error_number));
}

[[noreturn]] void FailExists(const std::string& path) {
  throw Error("\"" + path + "\" exists; use --overwrite to replace it");
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a shell's redirection to `path` would write: the links of the last
// component followed (a dangling link names the file it would create).
std::string FollowLinks(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) Fail(path, errno);
    const std::string link(buffer, static_cast<std::size_t>(length));
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  Fail(path, ELOOP);
}

// A name for a temporary file in `folder` that does not depend on the
// output's name, so that an output name of any allowed length works.
std::string TemporaryName(const std::string& folder) {
  static std::minstd_rand random(std::random_device{}());
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = folder + "/.krx-";
  for (int i = 0; i < 8; ++i) name.push_back(kLetters[random() % 36]);
  name += ".tmp";
  return name;
}

std::string ProcLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `folder`, or -1 where the system or file system has none.
// Opened for reading too, for a writer that opens it again by its /proc path
// to read and write it (SQLite).
int OpenUnnamed(const std::string& folder, const std::string& path) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // linkat names it through /proc; without /proc it could never get a name.
    if (::access(ProcLink(fd).c_str(), F_OK) == 0) return fd;
    ::close(fd);
    return -1;
  }
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
  Fail(path, errno);
#else
  (void)folder;
  (void)path;
  return -1;
#endif
}

bool IsTemporaryName(std::string_view name) {
  return name.size() == 17 && name.starts_with(".krx-") && name.ends_with(".tmp");
}

// Removes the temporary files in `folder` of runs killed outright, which no
// signal let clean up: each run holds a lock on its own while it lasts, which
// the system lets go with the process however it ends. A file a few seconds
// old may be a live run's not locked yet (FAT keeps times to 2 seconds).
void RemoveDeadTemporaries(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const int fd =
        ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_mtime < now - 10 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(listing);
}

// Creates a file of a fresh temporary name in `folder`, registered for
// removal on a signal and locked while the run lasts.
int OpenNamed(const std::string& folder, const std::string& path, std::string& temporary,
              int& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(folder);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);  // new, so free; a file system without locks goes unguarded
      slot = signal_cleanup::AddFile(temporary.c_str());
      return fd;
    }
    if (errno != EEXIST) Fail(path, errno);
  }
  Fail(path, EEXIST);
}

// Gives the unnamed file `fd` the name `name`; false when `name` exists.
bool LinkUnnamed(int fd, const std::string& name, const std::string& path) {
  if (::linkat(AT_FDCWD, ProcLink(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  Fail(path, errno);
}

}  // namespace

StagedOutputFile StagedOutputFile::Create(const std::string& path, bool overwrite,
                                          bool needs_name) {
  Parts parts(path, FollowLinks(path), overwrite);
  // A device or a pipe (/dev/null, a FIFO) is written to directly: renaming
  // a file over it would replace it.
  struct stat status {};
  if (::stat(parts.target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) Fail(path, EISDIR);
    if (!S_ISREG(status.st_mode)) {
      const int fd = ::open(parts.target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) Fail(path, errno);
      parts.in_place = true;
      return StagedOutputFile(std::move(parts), OutputFile(fd, path));
    }
  }
  if (!overwrite && Exists(parts.target)) FailExists(path);
  const std::string folder = FolderOf(parts.target);
  RemoveDeadTemporaries(folder);
  int fd = OpenUnnamed(folder, path);
  if (fd >= 0) {
    // Locked as a named one is: it takes a name for a moment with --overwrite.
    ::flock(fd, LOCK_EX | LOCK_NB);
    parts.unnamed = fd;
    // A writer that opens the file by name opens the same file through /proc.
    if (needs_name) parts.temporary_path = ProcLink(fd);
  } else {
    fd = OpenNamed(folder, path, parts.temporary_path, parts.signal_slot);
  }
  return StagedOutputFile(std::move(parts), OutputFile(fd, path));
}

void StagedOutputFile::Discard() noexcept {
  // An unnamed file goes with its descriptor, which file_ closes. A named one
  // is closed first, its buffer dropped: a FUSE file system renames a file
  // removed while open to a hidden name instead, which may stay behind.
  if (parts_.unnamed < 0 && !parts_.temporary_path.empty()) {
    { const OutputFile dropped = std::move(file_); }
    ::unlink(parts_.temporary_path.c_str());
  }
  signal_cleanup::Remove(parts_.signal_slot);
  pending_ = false;
}

void StagedOutputFile::Publish() {
  const std::string& target = parts_.target;
  if (parts_.unnamed >= 0) {
    const int fd = static_cast<int>(parts_.unnamed);
    if (!parts_.overwrite) {
      // linkat refuses an existing name, so a file that appeared meanwhile stays.
      if (!LinkUnnamed(fd, target, parts_.path)) FailExists(parts_.path);
    } else {
      // A name only for the moment between link and rename, which replaces
      // the target in one step.
      std::string temporary;
      for (int attempt = 0; temporary.empty(); ++attempt) {
        if (attempt == 100) Fail(parts_.path, EEXIST);
        temporary = TemporaryName(FolderOf(target));
        if (!LinkUnnamed(fd, temporary, parts_.path)) temporary.clear();
      }
      const int slot = signal_cleanup::AddFile(temporary.c_str());
      if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error_number = errno;
        ::unlink(temporary.c_str());
        signal_cleanup::Remove(slot);
        Fail(parts_.path, error_number);
      }
      signal_cleanup::Remove(slot);
    }
    pending_ = false;
    file_.Close();
    return;
  }
  file_.Close();
  const std::string& temporary = parts_.temporary_path;
  if (parts_.overwrite) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) Fail(parts_.path, errno);
  } else {
    // Never over a file that appeared meanwhile.
    const int error_number = MoveNew(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str());
    if (error_number == EEXIST) FailExists(parts_.path);
    if (error_number != 0) Fail(parts_.path, error_number);
  }
  signal_cleanup::Remove(parts_.signal_slot);
  pending_ = false;
}

bool HoldsUnnamedFiles(const std::string& folder) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
#else
  (void)folder;  // no such files to tell by: as a local disk
#endif
  return true;
}

std::optional<DescriptorFile> DescriptorFile::Open(std::string_view path) {
  constexpr std::string_view kPrefix = "/proc/self/fd/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = path.substr(kPrefix.size());
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  const int fd = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return DescriptorFile(fd);
}

DescriptorFile::DescriptorFile(DescriptorFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

DescriptorFile::~DescriptorFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

int DescriptorFile::ReadAt(std::uint64_t offset, std::span<char> out, std::size_t& read) {
  read = 0;
  while (read < out.size()) {
    const ssize_t got = ::pread(static_cast<int>(fd_), out.data() + read, out.size() - read,
                                static_cast<off_t>(offset + read));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
  }
  return 0;
}

int DescriptorFile::WriteAt(std::uint64_t offset, std::span<const char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::pwrite(static_cast<int>(fd_), bytes.data() + written,
                                 bytes.size() - written, static_cast<off_t>(offset + written));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

int DescriptorFile::Truncate(std::uint64_t size) {
  return ::ftruncate(static_cast<int>(fd_), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int DescriptorFile::Size(std::uint64_t& size) {
  struct stat status {};
  if (::fstat(static_cast<int>(fd_), &status) != 0) return errno;
  size = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

}  // namespace krx
