// The files to remove when Ctrl+C, Ctrl+Break or the closing of the console
// ends the process, which then runs no destructor. The console's handler runs
// on a thread of its own, so the table is guarded by a lock.
#pragma once

#include <cstdint>
#include <string>

namespace krx::signal_cleanup {

// Registers a file for removal; returns its slot.
int AddFile(const std::string& path);
// Registers an open file marked for deletion, whose handle is closed (so that
// it goes at once, and its folder can go after it).
int AddOpenFile(std::intptr_t handle);
// Registers a pictures folder: once SetStaging has named its staging folder,
// the files "1" up to the count set by SetCount in it, then that folder; then
// `created_path` when it is not empty (the pictures folder the run created).
int AddPictureFolder(const std::string& created_path);
void SetStaging(int slot, const std::string& staging_path);
void SetCount(int slot, std::uint64_t count);
// The handles that hold the pictures folder open (the folder's and its lock
// file's): closed first, so that the folder the run created can go.
void SetHandles(int slot, std::intptr_t folder, std::intptr_t lock);
// Forgets the slot (-1 is ignored).
void Remove(int slot);

// Held while a registered file is created: the console's handler waits for
// it to end before it removes what is registered, so that no file is made
// after it. A creation that begins once the handler ran fails instead.
class CreationGuard {
 public:
  CreationGuard();  // throws krx::Error when the process is ending by Ctrl+C
  ~CreationGuard();
  CreationGuard(const CreationGuard&) = delete;
  CreationGuard& operator=(const CreationGuard&) = delete;
};

}  // namespace krx::signal_cleanup
