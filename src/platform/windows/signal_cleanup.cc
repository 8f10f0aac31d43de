// Windows: SetConsoleCtrlHandler over a table of paths.
#include "platform/windows/signal_cleanup.h"

#include <windows.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/error.h"
#include "platform/interruption.h"
#include "platform/windows/wide.h"

namespace krx {

namespace signal_cleanup {

namespace {

struct Entry {
  bool staging = false;
  std::string path;
  std::string created_path;
  std::uint64_t count = 0;
  std::intptr_t folder = -1;  // closed first: the folder's handle, or an open file's
  std::intptr_t lock = -1;
};

// Recursive: a CreationGuard holds it while the entries change.
std::recursive_mutex lock;
std::condition_variable_any undeferred;
std::map<int, Entry> entries;
int next_slot = 0;
int deferrals = 0;
bool ending = false;  // the handler ran: no more files are made
std::once_flag installed;

BOOL WINAPI OnControl(DWORD) {
  std::unique_lock<std::recursive_mutex> guard(lock);
  undeferred.wait(guard, [] { return deferrals == 0; });
  ending = true;
  for (const auto& [slot, entry] : entries) {
    if (!entry.staging) {
      if (entry.folder != -1) ::CloseHandle(reinterpret_cast<HANDLE>(entry.folder));
      if (!entry.path.empty()) ::DeleteFileW(Wide(entry.path).c_str());
      continue;
    }
    if (!entry.path.empty()) {
      for (std::uint64_t i = 1; i <= entry.count; ++i) {
        ::DeleteFileW(Wide(entry.path + "\\" + std::to_string(i)).c_str());
      }
      ::RemoveDirectoryW(Wide(entry.path).c_str());
    }
  }
  // The folders the run made, once the files in them are gone and nothing
  // holds them open (the process ends now); twice, for a folder made inside
  // another.
  for (const auto& [slot, entry] : entries) {
    if (!entry.staging) continue;
    if (entry.lock != -1) ::CloseHandle(reinterpret_cast<HANDLE>(entry.lock));
    if (entry.folder != -1) ::CloseHandle(reinterpret_cast<HANDLE>(entry.folder));
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [slot, entry] : entries) {
      if (!entry.created_path.empty()) ::RemoveDirectoryW(Wide(entry.created_path).c_str());
    }
  }
  entries.clear();
  return FALSE;  // the default handler then ends the process
}

int Add(Entry entry) {
  std::call_once(installed, [] { ::SetConsoleCtrlHandler(OnControl, TRUE); });
  const std::lock_guard<std::recursive_mutex> guard(lock);
  entries.emplace(next_slot, std::move(entry));
  // Slots are never reused, so a late Remove cannot erase another owner's entry.
  return next_slot++;
}

}  // namespace

int AddFile(const std::string& path) { return Add(Entry{false, path, {}, 0}); }

int AddOpenFile(std::intptr_t handle) {
  Entry entry;
  entry.folder = handle;
  return Add(std::move(entry));
}

int AddPictureFolder(const std::string& created_path) {
  return Add(Entry{true, std::string(), created_path, 0});
}

void SetStaging(int slot, const std::string& staging_path) {
  const std::lock_guard<std::recursive_mutex> guard(lock);
  const auto entry = entries.find(slot);
  if (entry != entries.end()) entry->second.path = staging_path;
}

void SetCount(int slot, std::uint64_t count) {
  const std::lock_guard<std::recursive_mutex> guard(lock);
  const auto entry = entries.find(slot);
  if (entry != entries.end()) entry->second.count = count;
}

void SetHandles(int slot, std::intptr_t folder, std::intptr_t lock_file) {
  const std::lock_guard<std::recursive_mutex> guard(lock);
  const auto entry = entries.find(slot);
  if (entry != entries.end()) {
    entry->second.folder = folder;
    entry->second.lock = lock_file;
  }
}

void Remove(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::recursive_mutex> guard(lock);
  entries.erase(slot);
}

CreationGuard::CreationGuard() {
  lock.lock();
  if (ending) {
    // A constructor that throws gets no destructor call, so the lock is released here.
    lock.unlock();
    throw Error("Interrupted");
  }
}

CreationGuard::~CreationGuard() { lock.unlock(); }

}  // namespace signal_cleanup

RemovedIfInterrupted::RemovedIfInterrupted(const std::string& path, bool folder)
    : slot_(folder ? signal_cleanup::AddPictureFolder(path) : signal_cleanup::AddFile(path)) {}

RemovedIfInterrupted::~RemovedIfInterrupted() { signal_cleanup::Remove(slot_); }

DeferInterruptions::DeferInterruptions() {
  const std::lock_guard<std::recursive_mutex> guard(signal_cleanup::lock);
  // A count rather than a flag, so that deferrals may nest or overlap across threads.
  ++signal_cleanup::deferrals;
}

DeferInterruptions::~DeferInterruptions() {
  {
    const std::lock_guard<std::recursive_mutex> guard(signal_cleanup::lock);
    --signal_cleanup::deferrals;
  }
  signal_cleanup::undeferred.notify_all();
}

void ReportBrokenPipes() {}  // a write to a closed pipe fails with ERROR_NO_DATA already

}  // namespace krx
