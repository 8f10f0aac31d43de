// The web build: one process, whose file systems (emscripten's) take no
// locks: a lock file is held while this process holds it. It replaces
// src/platform/posix/staged_output_folder.cc.
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/staged_output_folder.h"

#include <fcntl.h>

#include "platform/posix/move_new.h"

namespace krx {

namespace {

std::mutex locks_mutex;
std::set<std::string> held_locks;               // the lock files' paths
std::map<std::intptr_t, std::string> lock_ids;  // by the number TryLock gave
std::intptr_t next_lock = 1;

}  // namespace

std::intptr_t StagedOutputFolder::TryLock(const std::filesystem::path& file) {
  const std::lock_guard guard(locks_mutex);
  if (held_locks.contains(file.string())) return -1;
  std::FILE* made = std::fopen(file.c_str(), "ab");
  if (made == nullptr) return -1;
  std::fclose(made);
  held_locks.insert(file.string());
  lock_ids.emplace(next_lock, file.string());
  return next_lock++;
}

void StagedOutputFolder::Unlock(std::intptr_t lock) noexcept {
  const std::lock_guard guard(locks_mutex);
  const auto found = lock_ids.find(lock);
  if (found == lock_ids.end()) return;
  held_locks.erase(found->second);
  lock_ids.erase(found);
}

std::error_code StagedOutputFolder::MoveToNewName(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  const int error_number = MoveNew(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  return std::error_code(error_number, std::generic_category());
}

}  // namespace krx
