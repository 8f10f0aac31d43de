// POSIX: mkdir, open(O_DIRECTORY | O_NOFOLLOW), a staging folder made with
// mkdirat, files created with openat(O_CREAT | O_EXCL | O_NOFOLLOW), moved
// with MoveNew (move_new.h), renameat to replace. A folder created for the
// run is published by two renames: the staging folder out beside it, then
// over it while it is empty, which the system refuses once anything else is in it. The folder and
// each staging folder are held with flock while the run lasts: the system
// lets the lock go with the process, however it ends, so a staging folder
// whose lock can be taken is a dead run's.
#include "platform/picture_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/output_file.h"
#include "platform/posix/move_new.h"
#include "platform/posix/signal_cleanup.h"

namespace krx {

namespace {

// The path without the trailing "/" and "/." that would make it name a
// link's target rather than the link.
std::string WithoutTrailingDots(std::string path) {
  for (;;) {
    if (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      return path;
    }
  }
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The names in the folder `folder_fd` (without "." and ".."); empty when it
// cannot be listed.
std::vector<std::string> ListNames(int folder_fd) {
  std::vector<std::string> names;
  const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* folder = ::fdopendir(listing);
  if (folder == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

// The folder `resolved` names, split into its parent and its last name.
std::pair<std::string, std::string> ParentAndName(const std::string& resolved) {
  const std::size_t slash = resolved.rfind('/');
  if (slash == std::string::npos) return {".", resolved};
  return {slash == 0 ? "/" : resolved.substr(0, slash), resolved.substr(slash + 1)};
}

// Takes the run's lock on the folder `fd`: 0, else the system's error number
// (EWOULDBLOCK while another process holds it).
int Lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

// The bytes of the file `name` in `folder_fd`, up to 64 MiB; empty when it
// cannot be read.
std::string ReadSmallFile(int folder_fd, const char* name) {
  std::string bytes;
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || bytes.size() > (64u << 20)) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool ExistsIn(int folder_fd, const std::string& name) {
  struct stat status {};
  return ::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Undoes the moves of a run killed while it named its files, by the journal
// in its staging folder: each replaced file goes back over its name, each
// file moved in where none was goes; the files not moved yet stay staged.
void UndoMoves(int folder_fd, int staging_fd) {
  const std::string journal = ReadSmallFile(staging_fd, PictureFolder::kJournalName);
  std::size_t index = 0;
  for (std::size_t at = 0; at < journal.size(); ++index) {
    const std::size_t staged_end = journal.find('\0', at);
    if (staged_end == std::string::npos) break;
    const std::size_t name_end = journal.find('\0', staged_end + 1);
    if (name_end == std::string::npos) break;
    const std::string staged = journal.substr(at, staged_end - at);
    const std::string name = journal.substr(staged_end + 1, name_end - staged_end - 1);
    at = name_end + 1;
    if (!IsPlainName(staged) || !IsPlainName(name)) continue;
    const std::string kept = PictureFolder::KeptName(index);
    if (ExistsIn(staging_fd, kept)) {
      ::renameat(staging_fd, kept.c_str(), folder_fd, name.c_str());
    } else if (!ExistsIn(staging_fd, staged)) {
      ::unlinkat(folder_fd, name.c_str(), 0);
    }
  }
}

// Removes the staging folders in `folder_fd` that no live run holds. One
// whose run was killed while naming its files is undone first by its
// journal; one that keeps replaced files without a journal (nor a finished
// run's mark) is left alone, since they are the user's.
void RemoveDeadStaging(int folder_fd) {
  for (const std::string& name : ListNames(folder_fd)) {
    if (!PictureFolder::IsStagingName(name)) continue;
    const int staging =
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (staging < 0) continue;
    if (Lock(staging) == 0) {
      const std::vector<std::string> files = ListNames(staging);
      bool keeps = false;
      bool finished = false;
      bool journal = false;
      for (const std::string& file : files) {
        keeps = keeps || PictureFolder::IsKeptName(file);
        finished = finished || file == PictureFolder::kFinishedName;
        journal = journal || file == PictureFolder::kJournalName;
      }
      if (journal && !finished) {
        UndoMoves(folder_fd, staging);
        keeps = false;
      }
      keeps = keeps && !finished;
      if (!keeps) {
        for (const std::string& file : files) ::unlinkat(staging, file.c_str(), 0);
        ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
      }
    }
    ::close(staging);
  }
}

}  // namespace

PictureFolder PictureFolder::OpenOrCreate(const std::string& path) {
  const auto fail = [&](int error_number) -> PictureFolder {
    throw Error("Cannot use the pictures folder \"" + path +
                "\": " + OsErrorDescription(error_number));
  };
  const std::string resolved = WithoutTrailingDots(path);
  const bool created = ::mkdir(resolved.c_str(), 0777) == 0;
  if (!created && errno != EEXIST) return fail(errno);
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error_number = errno;
    struct stat status {};
    if (::lstat(resolved.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      throw Error("Cannot use the pictures folder \"" + path + "\": it is a symbolic link");
    }
    return fail(error_number);
  }
  // A file system without such locks (ENOLCK, EOPNOTSUPP) is written as
  // before, unguarded; its leftovers are then left alone.
  const int lock_error = Lock(fd);
  if (lock_error == EWOULDBLOCK) {
    ::close(fd);
    throw BusyError(path);
  }
  if (lock_error == 0) {
    RemoveDeadStaging(fd);
    // A run killed between the two renames that publish a created folder
    // leaves the staging folder beside it.
    const int parent =
        ::open(ParentAndName(resolved).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      RemoveDeadStaging(parent);
      ::close(parent);
    }
  }
  PictureFolder folder(path, resolved, fd, created);
  folder.staging_parent_fd_ = fd;
  if (created) {
    // The parent is looked up after the folder was made: it is used only
    // while it still holds this very folder under that name.
    auto [parent, leaf] = ParentAndName(resolved);
    const int parent_fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat made {};
    struct stat named {};
    if (parent_fd >= 0 && ::fstat(fd, &made) == 0 &&
        ::fstatat(parent_fd, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == named.st_dev && made.st_ino == named.st_ino) {
      folder.parent_fd_ = parent_fd;
      folder.leaf_ = std::move(leaf);
    } else if (parent_fd >= 0) {
      ::close(parent_fd);
    }
  }
  folder.signal_slot_ =
      signal_cleanup::AddPictureFolder(fd, created ? folder.resolved_.c_str() : nullptr);
  return folder;
}

PictureFolder::~PictureFolder() {
  if (fd_ < 0) return;
  if (committed_ && !published_) {
    Finish();
  } else if (!committed_) {
    Discard();
  }
  if (staging_fd_ >= 0) ::close(static_cast<int>(staging_fd_));
  if (parent_fd_ >= 0) ::close(static_cast<int>(parent_fd_));
  ::close(static_cast<int>(fd_));
}

void PictureFolder::OpenStaging() {
  static std::minstd_rand random(std::random_device{}());
  const int folder = static_cast<int>(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".krx-pictures-" + std::to_string(random() % 1000000);
    signal_cleanup::SetStaging(signal_slot_, name.c_str(), -1);
    if (::mkdirat(folder, name.c_str(), 0700) == 0) {
      const int fd =
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        const int error_number = errno;
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        throw Error("Cannot use the pictures folder \"" + path_ +
                    "\": " + OsErrorDescription(error_number));
      }
      // New, so free: held from here, in the folder and beside it alike.
      Lock(fd);
      staging_name_ = std::move(name);
      staging_fd_ = fd;
      signal_cleanup::SetStaging(signal_slot_, staging_name_.c_str(), fd);
      return;
    }
    const int error_number = errno;
    signal_cleanup::SetStaging(signal_slot_, "", -1);  // not ours
    if (error_number != EEXIST) {
      throw Error("Cannot use the pictures folder \"" + path_ +
                  "\": " + OsErrorDescription(error_number));
    }
  }
  throw Error("Cannot use the pictures folder \"" + path_ + "\": " + OsErrorDescription(EEXIST));
}

std::string PictureFolder::StagedName(std::size_t index) const {
  return parent_fd_ >= 0 ? names_[index] : std::to_string(index + 1);
}

std::size_t PictureFolder::Add(std::string_view name) {
  std::string file_name(name);
  if (!IsPlainName(file_name) || IsOwnName(file_name)) {
    throw FileError(file_name, EINVAL);
  }
  if (staging_fd_ < 0) {
    const signal_cleanup::CreationGuard guard;
    OpenStaging();
  }
  names_.push_back(std::move(file_name));
  kept_.push_back(false);
  return names_.size() - 1;
}

void PictureFolder::Write(std::size_t number, std::string_view name, std::string_view bytes) {
  const auto fail = [&](int error_number) { throw FileError(name, error_number); };
  // The staging folder's files are removed by listing it, on a signal too:
  // held while the file is made, so that none is made after that.
  const signal_cleanup::CreationGuard guard;
  const std::string staged = parent_fd_ >= 0 ? std::string(name) : std::to_string(number + 1);
  const int fd = ::openat(static_cast<int>(staging_fd_), staged.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno);
  OutputFile file(fd, path_ + "/" + std::string(name));
  file.Write(bytes);
  file.Close();
}

bool PictureFolder::Publish() {
  if (parent_fd_ < 0 || staging_fd_ < 0) return false;
  const int parent = static_cast<int>(parent_fd_);
  const char* staging = staging_name_.c_str();
  // The files take the folder's permissions with it, rather than the
  // staging folder's owner-only ones.
  struct stat folder {};
  if (::fstat(static_cast<int>(fd_), &folder) != 0 ||
      ::fchmod(static_cast<int>(staging_fd_), folder.st_mode & 07777) != 0) {
    return false;
  }
  if (MoveNew(static_cast<int>(fd_), staging, parent, staging) != 0) {
    ::fchmod(static_cast<int>(staging_fd_), 0700);
    return false;
  }
  staging_parent_fd_ = parent_fd_;
  signal_cleanup::SetStagingParent(signal_slot_, parent);
  // Replaces the folder only while it is an empty folder: the system refuses
  // anything else (a file, a link, a folder with files).
  if (::renameat(parent, staging, parent, leaf_.c_str()) == 0) {
    published_ = true;
    return true;
  }
  // Back inside, for the files to be moved one by one.
  if (MoveNew(parent, staging, static_cast<int>(fd_), staging) == 0) {
    staging_parent_fd_ = fd_;
    signal_cleanup::SetStagingParent(signal_slot_, static_cast<int>(fd_));
  }
  ::fchmod(static_cast<int>(staging_fd_), 0700);
  return false;
}

void PictureFolder::Commit(bool overwrite) {
  const int folder = static_cast<int>(fd_);
  if (Publish()) {
    moved_ = names_.size();
    signal_cleanup::Remove(std::exchange(signal_slot_, -1));
    committed_ = true;
    return;
  }
  std::size_t clashes = 0;
  const std::string* first = nullptr;
  for (const std::string& name : names_) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (overwrite && S_ISDIR(status.st_mode)) {
      throw FileError(name, EISDIR);
    }
    if (clashes++ == 0) first = &name;
  }
  if (clashes > 0 && !overwrite) {
    throw ClashError(clashes, *first);
  }
  if (staging_fd_ >= 0 && !names_.empty()) WriteJournal();
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string staged = StagedName(i);
    const int error_number = overwrite ? Replace(i)
                                       : MoveNew(static_cast<int>(staging_fd_), staged.c_str(),
                                                 folder, names_[i].c_str());
    if (error_number != 0) {
      Revoke();
      if (error_number == EEXIST) {
        throw ClashError(1, names_[i]);
      }
      throw FileError(names_[i], error_number);
    }
    moved_ = i + 1;
  }
  // The staging folder now holds the replaced files only, kept for Revoke
  // until Finish.
  committed_ = true;
}

void PictureFolder::Finish() noexcept {
  if (staging_fd_ >= 0) {
    const int staging = static_cast<int>(staging_fd_);
    const bool kept = std::find(kept_.begin(), kept_.end(), true) != kept_.end();
    // Marked first, so that the next run keeps this run's files and removes
    // what a run killed meanwhile leaves, rather than undoing it.
    if (kept || journaled_) {
      const int marker = ::openat(staging, kFinishedName, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (marker >= 0) ::close(marker);
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (kept_[i]) ::unlinkat(staging, KeptName(i).c_str(), 0);
    }
    if (journaled_) ::unlinkat(staging, kJournalName, 0);
    if (kept || journaled_) ::unlinkat(staging, kFinishedName, 0);
    ::unlinkat(static_cast<int>(staging_parent_fd_), staging_name_.c_str(), AT_REMOVEDIR);
  }
  signal_cleanup::Remove(std::exchange(signal_slot_, -1));
}

void PictureFolder::WriteJournal() {
  std::string journal;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    journal += StagedName(i);
    journal.push_back('\0');
    journal += names_[i];
    journal.push_back('\0');
  }
  // Whole or not at all: written under another name, then renamed.
  constexpr const char* kPartial = ".krx-names-partial";
  const int staging = static_cast<int>(staging_fd_);
  const int fd =
      ::openat(staging, kPartial, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw Error("Cannot use the pictures folder \"" + path_ + "\": " + OsErrorDescription(errno));
  try {
    OutputFile file(fd, path_ + "/" + staging_name_ + "/" + kPartial);
    file.Write(journal);
    file.Close();
  } catch (const Error&) {
    ::unlinkat(staging, kPartial, 0);
    throw;
  }
  if (::renameat(staging, kPartial, staging, kJournalName) != 0) {
    const int error_number = errno;
    ::unlinkat(staging, kPartial, 0);
    throw Error("Cannot use the pictures folder \"" + path_ +
                "\": " + OsErrorDescription(error_number));
  }
  journaled_ = true;
}

int PictureFolder::Replace(std::size_t index) {
  const int folder = static_cast<int>(fd_);
  const int staging = static_cast<int>(staging_fd_);
  const char* name = names_[index].c_str();
  const std::string staged = StagedName(index);
  struct stat status {};
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return errno;
    return MoveNew(staging, staged.c_str(), folder, name);
  }
  // The file it replaces is kept under a second name, a link where the file
  // system has them, so that the name never goes missing; else moved aside.
  const std::string kept = KeptName(index);
  const bool linked = ::linkat(folder, name, staging, kept.c_str(), 0) == 0;
  if (!linked && ::renameat(folder, name, staging, kept.c_str()) != 0) return errno;
  kept_[index] = true;
  const int error_number =
      linked ? (::renameat(staging, staged.c_str(), folder, name) == 0 ? 0 : errno)
             : MoveNew(staging, staged.c_str(), folder, name);
  if (error_number != 0) {
    if (linked) {
      ::unlinkat(staging, kept.c_str(), 0);
    } else {
      ::renameat(staging, kept.c_str(), folder, name);
    }
    kept_[index] = false;
  }
  return error_number;
}

void PictureFolder::Revoke() noexcept {
  if (published_) {
    // The staging folder is the folder: its files go, then it, while empty.
    for (const std::string& name : names_) {
      ::unlinkat(static_cast<int>(staging_fd_), name.c_str(), 0);
    }
    ::unlinkat(static_cast<int>(parent_fd_), leaf_.c_str(), AT_REMOVEDIR);
    names_.clear();
    kept_.clear();
    moved_ = 0;
    committed_ = false;
    return;
  }
  const int folder = static_cast<int>(fd_);
  for (std::size_t i = 0; i < moved_; ++i) {
    // The replaced file goes back over the new one, in one step.
    if (kept_[i] && ::renameat(static_cast<int>(staging_fd_), KeptName(i).c_str(), folder,
                               names_[i].c_str()) == 0) {
      kept_[i] = false;
    } else if (!kept_[i]) {
      ::unlinkat(folder, names_[i].c_str(), 0);
    }
  }
  moved_ = 0;
  committed_ = false;
  Discard();
}

void PictureFolder::Discard() noexcept {
  if (staging_fd_ >= 0) {
    for (std::size_t i = moved_; i < names_.size(); ++i) {
      ::unlinkat(static_cast<int>(staging_fd_), StagedName(i).c_str(), 0);
    }
    if (journaled_) ::unlinkat(static_cast<int>(staging_fd_), kJournalName, 0);
    ::unlinkat(static_cast<int>(staging_parent_fd_), staging_name_.c_str(), AT_REMOVEDIR);
  }
  // A replaced file that could not be put back stays in the staging folder,
  // which then stays too.
  names_.clear();
  kept_.clear();
  signal_cleanup::Remove(std::exchange(signal_slot_, -1));
  if (created_) ::rmdir(resolved_.c_str());  // only when empty: nothing else is removed
}

}  // namespace krx
