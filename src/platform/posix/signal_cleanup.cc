// POSIX: sigaction handlers for SIGINT, SIGTERM and SIGHUP over a fixed table.
#include "platform/posix/signal_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/error.h"
#include "platform/interruption.h"

namespace krx {

namespace signal_cleanup {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  // 0 free, 1 being filled or emptied, 2 a file, 3 a staging folder.
  std::atomic<int> state{0};
  char path[PATH_MAX];
  char staging_name[NAME_MAX + 1];
  int parent_fd;
  int staging_fd;
  bool has_created;
};

std::array<Slot, 16> slots;
std::atomic<int> deferrals{0};
std::atomic<int> creations{0};    // CreationGuards alive
std::atomic<bool> ending{false};  // a signal is being handled
std::atomic<int> pending_signal{0};
std::once_flag installed;

// Removes every file in the folder `folder_fd`, listing it with getdents64,
// a plain system call, where readdir would allocate.
void RemoveFilesIn(int folder_fd) {
  const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  alignas(dirent64) char buffer[4096];
  // Removing entries while listing may pass over some: listed again until a
  // pass removes nothing.
  for (int pass = 0; pass < 64; ++pass) {
    bool removed = false;
    ::lseek(listing, 0, SEEK_SET);
    for (;;) {
      const ssize_t size = ::getdents64(listing, buffer, sizeof buffer);
      if (size <= 0) break;
      for (ssize_t at = 0; at < size;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(folder_fd, name, 0) == 0) removed = true;
      }
    }
    if (!removed) break;
  }
  ::close(listing);
}

void RemoveAll() {
  for (Slot& slot : slots) {
    const int state = slot.state.load();
    if (state == 2) {
      ::unlink(slot.path);
    } else if (state == 3) {
      if (slot.staging_fd >= 0) RemoveFilesIn(slot.staging_fd);
      if (slot.staging_name[0] != '\0') ::unlinkat(slot.parent_fd, slot.staging_name, AT_REMOVEDIR);
    }
  }
  // The folders the run made, once the files in them are gone; twice, for a
  // folder made inside another.
  for (int pass = 0; pass < 2; ++pass) {
    for (Slot& slot : slots) {
      if (slot.state.load() == 3 && slot.has_created) ::rmdir(slot.path);
    }
  }
}

void EndBy(int signal_number) {
  ending = true;
  // A file being created on another thread is waited for, up to a second.
  for (int waited = 0; creations.load() > 0 && waited < 1000; ++waited) {
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
  RemoveAll();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

extern "C" void OnSignal(int signal_number) {
  const int saved_errno = errno;
  if (deferrals.load() > 0) {
    int none = 0;
    pending_signal.compare_exchange_strong(none, signal_number);
    errno = saved_errno;
    return;
  }
  EndBy(signal_number);
}

void Install() {
  std::call_once(installed, [] {
    for (const int signal_number : kSignals) {
      struct sigaction current {};
      // A signal the caller ignores (nohup) stays ignored.
      if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      for (const int other : kSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

Slot* Claim(int& index) {
  Install();
  for (index = 0; index < static_cast<int>(slots.size()); ++index) {
    int free = 0;
    if (slots[index].state.compare_exchange_strong(free, 1)) return &slots[index];
  }
  index = -1;
  return nullptr;
}

bool CopyText(const char* text, char* out, std::size_t size) {
  const std::size_t length = std::strlen(text);
  if (length >= size) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

}  // namespace

int AddFile(const char* path) {
  int index = -1;
  Slot* slot = Claim(index);
  if (slot == nullptr) return -1;
  if (!CopyText(path, slot->path, sizeof slot->path)) {
    slot->state.store(0);
    return -1;
  }
  slot->state.store(2);
  return index;
}

int AddPictureFolder(int parent_fd, const char* created_path) {
  int index = -1;
  Slot* slot = Claim(index);
  if (slot == nullptr) return -1;
  slot->has_created = created_path != nullptr;
  if (created_path != nullptr && !CopyText(created_path, slot->path, sizeof slot->path)) {
    slot->state.store(0);
    return -1;
  }
  slot->parent_fd = parent_fd;
  slot->staging_name[0] = '\0';
  slot->staging_fd = -1;
  slot->state.store(3);
  return index;
}

void SetStaging(int slot, const char* staging_name, int staging_fd) {
  if (slot < 0) return;
  Slot& entry = slots[static_cast<std::size_t>(slot)];
  entry.state.store(1);  // the handler passes over it while it changes
  if (CopyText(staging_name, entry.staging_name, sizeof entry.staging_name)) {
    entry.staging_fd = staging_fd;
  }
  entry.state.store(3);
}

void SetStagingParent(int slot, int parent_fd) {
  if (slot < 0) return;
  Slot& entry = slots[static_cast<std::size_t>(slot)];
  entry.state.store(1);
  entry.parent_fd = parent_fd;
  entry.state.store(3);
}

void Remove(int slot) {
  if (slot >= 0) slots[static_cast<std::size_t>(slot)].state.store(0);
}

CreationGuard::CreationGuard() {
  static_assert(sizeof saved_mask_ >= sizeof(sigset_t));
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal_number : kSignals) sigaddset(&blocked, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &blocked, reinterpret_cast<sigset_t*>(saved_mask_));
  ++creations;
  if (ending.load()) {
    --creations;
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_mask_), nullptr);
    throw Error("Interrupted");
  }
}

CreationGuard::~CreationGuard() {
  --creations;
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_mask_), nullptr);
}

}  // namespace signal_cleanup

RemovedIfInterrupted::RemovedIfInterrupted(const std::string& path, bool folder)
    : slot_(folder ? signal_cleanup::AddPictureFolder(AT_FDCWD, path.c_str())
                   : signal_cleanup::AddFile(path.c_str())) {}

RemovedIfInterrupted::~RemovedIfInterrupted() { signal_cleanup::Remove(slot_); }

DeferInterruptions::DeferInterruptions() {
  signal_cleanup::Install();
  ++signal_cleanup::deferrals;
}

DeferInterruptions::~DeferInterruptions() {
  if (--signal_cleanup::deferrals == 0) {
    const int signal_number = signal_cleanup::pending_signal.exchange(0);
    if (signal_number != 0) signal_cleanup::EndBy(signal_number);
  }
}

void ReportBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace krx
