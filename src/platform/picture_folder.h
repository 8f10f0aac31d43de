// A folder that picture files are added to all at once: each is written into
// a hidden staging folder inside it, and Commit gives them their names, never
// through a link and, unless asked, never over an existing file. A run that
// fails or is interrupted leaves the folder as it found it. One run at a time
// writes into a folder: a second is refused while the first holds it, and
// removes the staging folders that runs killed outright left behind.
//
// Usage:
//   krx::PictureFolder folder = krx::PictureFolder::OpenOrCreate("covers");
//   folder.Stage("0001 Alien.jpg", bytes);  // throws krx::Error
//   // or, to write files on several threads:
//   std::size_t number = folder.Add("0002 Aliens.jpg");  // one thread, in order
//   folder.Write(number, "0002 Aliens.jpg", bytes);      // any thread
//   folder.Commit(/*overwrite=*/false);  // now "covers/0001 Alien.jpg" ... exist
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace krx {

class PictureFolder {
 public:
  // Opens the folder, creating it first when it is missing (its parent must
  // exist). The path is resolved once and the folder then used through the
  // handle opened: "covers/", "covers/." and "covers//" name "covers". Fails
  // when the folder so named is a symbolic link or not a folder, and when
  // another export holds it (until that one's PictureFolder is gone). The
  // staging folders of runs that ended without a chance to clean up (killed
  // outright) are removed then, unless one holds files it replaced.
  static PictureFolder OpenOrCreate(const std::string& path);

  PictureFolder(PictureFolder&& other) noexcept;
  PictureFolder& operator=(PictureFolder&&) = delete;
  // Unless Commit succeeded: removes every staged file and the staging
  // folder, and the folder itself when OpenOrCreate created it. After Commit
  // (and no Revoke): removes the files it replaced, and the staging folder.
  ~PictureFolder();

  // Writes `bytes` into a new file that is to be called `name` in the folder.
  // `name` must be a plain file name (no separators, not "." or "..", not
  // beginning with ".krx-", which this folder's own names take), and differ
  // from the names staged before; the failure names it.
  void Stage(std::string_view name, std::string_view bytes) { Write(Add(name), name, bytes); }
  // Stage in two steps. Add checks `name` and takes it as the next file's,
  // returning that file's number; it is called by one thread at a time, and
  // the files are committed in the order of their Add. Write then writes the
  // file's bytes (`name` only names it in a failure); it may run on several
  // threads at once, each for its own number, and not beside Commit.
  std::size_t Add(std::string_view name);
  void Write(std::size_t number, std::string_view name, std::string_view bytes);
  // Gives every staged file its name. A folder that OpenOrCreate created and
  // that is still empty but for the staging folder is replaced whole by the
  // staging folder, so that the files need no move of their own. Otherwise
  // every name is first looked up: without
  // `overwrite`, when any exists (a file, a link, anything) nothing is moved
  // and the failure gives how many exist and the first in staging order; with
  // it, existing files of those names are replaced, and a folder of such a
  // name fails before anything is moved. A replaced file is kept aside in the
  // staging folder until the PictureFolder goes, for Revoke. A failure midway
  // removes the files moved before it and puts back the files they replaced.
  void Commit(bool overwrite);
  // Removes the files that Commit moved into the folder (when what was to
  // come with them failed), putting back the files they replaced, and the
  // folder when OpenOrCreate created it.
  void Revoke() noexcept;

  const std::string& path() const { return path_; }
  // How many files were staged.
  std::size_t size() const { return names_.size(); }

  // Whether `name` is a staging folder's, and a file in one a replaced file's.
  static bool IsStagingName(std::string_view name);
  static bool IsKeptName(std::string_view name);
  // The staging folder's name for the file that file `index` replaces.
  static std::string KeptName(std::size_t index);
  // The file that marks a staging folder whose run succeeded: the replaced
  // files in it are no longer wanted.
  static constexpr const char* kFinishedName = ".krx-done";
  // The file in a staging folder that records, before the files are moved
  // one by one, each file's staged name and its name (NUL after each): a run
  // killed meanwhile is undone by the next, its replaced files put back.
  static constexpr const char* kJournalName = ".krx-names";

 private:
  // `fd` is the system's: a descriptor on POSIX, a HANDLE on Windows.
  PictureFolder(std::string path, std::string resolved, std::intptr_t fd, bool created)
      : path_(std::move(path)), resolved_(std::move(resolved)), fd_(fd), created_(created) {}

  void OpenStaging();
  // The failures of both systems, worded once: a picture file that cannot be
  // made (with the system's error number), and names that exist already.
  Error FileError(std::string_view name, int error_number) const;
  Error ClashError(std::size_t clashes, std::string_view first) const;
  static Error BusyError(const std::string& path);
  // Whether `name` begins as the names the folder takes for its own do.
  static bool IsOwnName(std::string_view name);
  // Moves staged file `index` over an existing file of its name, keeping
  // that one aside; 0, or the system's error number with nothing changed.
  int Replace(std::size_t index);
  // Windows: file `index`'s paths in the staging folder, kept aside, and its own.
  std::string StagedPath(std::size_t index) const;
  std::string KeptPath(std::size_t index) const;
  std::string TargetPath(std::size_t index) const;
  // The staging folder's name for file `index` (from 0).
  std::string StagedName(std::size_t index) const;
  // POSIX: replaces the created folder by the staging folder; false when it
  // cannot, leaving the staging folder inside the folder where it can.
  bool Publish();
  void Discard() noexcept;
  // After Commit: removes the replaced files and the staging folder.
  void Finish() noexcept;
  // POSIX: writes the journal (kJournalName) before the files are moved.
  void WriteJournal();

  std::string path_;      // as given, for messages
  std::string resolved_;  // the folder's path without trailing "/" or "/."
  std::intptr_t fd_ = -1;
  bool created_ = false;
  std::string staging_name_;       // empty until the first Stage
  std::intptr_t staging_fd_ = -1;  // POSIX: the staging folder, opened once
  // POSIX, for a folder OpenOrCreate created: its parent folder and its name
  // there. The staged files then have their own names, and Commit may move the
  // staging folder in the folder's place.
  std::intptr_t parent_fd_ = -1;
  std::string leaf_;
  std::intptr_t staging_parent_fd_ = -1;  // POSIX: where the staging folder is
  bool published_ = false;                // POSIX: the staging folder is the folder
  std::vector<std::string> names_;        // the name of each staged file, in order
  std::vector<bool> kept_;                // which of them replaced a file, kept aside
  std::size_t moved_ = 0;                 // files Commit gave their names
  bool committed_ = false;
  bool journaled_ = false;  // POSIX: the staging folder holds the journal
  int signal_slot_ = -1;
  std::intptr_t lock_ = -1;  // Windows: the lock file held while the run writes
};

}  // namespace krx
