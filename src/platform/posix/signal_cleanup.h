// The files to remove when SIGINT, SIGTERM or SIGHUP ends the process. Each
// entry is copied into memory set aside in advance, so the handler only reads
// it and makes async-signal-safe calls (unlink, unlinkat, rmdir), then raises
// the signal again with the system's default action.
#pragma once

#include <cstdint>

namespace krx::signal_cleanup {

// Registers `path` (a file) for removal; returns its slot, or -1 when the
// path is too long or every slot is taken (the file is then removed only by
// the destructors of a run that fails normally).
int AddFile(const char* path);
// Registers a pictures folder: once SetStaging has named its staging folder,
// every file in the folder `staging_fd` (the staging folder is the run's own),
// then the folder `staging_name` in `parent_fd`; then `created_path` (the
// pictures folder when the run created it, else null).
int AddPictureFolder(int parent_fd, const char* created_path);
// Names the staging folder; `staging_fd` is -1 until it is open (it is named
// before it is made, so that a signal never finds one it does not know).
void SetStaging(int slot, const char* staging_name, int staging_fd);
// The folder that now holds the staging folder, once it has been moved.
void SetStagingParent(int slot, int parent_fd);
// Forgets the slot (-1 is ignored): its files are removed, or kept, by the caller.
void Remove(int slot);

// Held while a registered file is created. The signals wait on this thread
// meanwhile, and a handler on another thread waits for the creation to end
// before it removes what is registered, so that no file is made after it. A
// creation that begins once a signal is being handled fails instead.
class CreationGuard {
 public:
  CreationGuard();  // throws krx::Error when the process is ending by a signal
  ~CreationGuard();
  CreationGuard(const CreationGuard&) = delete;
  CreationGuard& operator=(const CreationGuard&) = delete;

 private:
  unsigned char saved_mask_[128];  // the thread's signal mask (a sigset_t)
};

}  // namespace krx::signal_cleanup
