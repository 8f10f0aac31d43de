/*
 * Sends SQLite's file calls for a main database to a DescriptorFile when its name can be opened as
 * one, and leaves every other open to the default file system. DescriptorVfs registers a copy of
 * that system with two methods replaced: one keeps a descriptor path unresolved, the other opens
 * it and attaches kDescriptorMethods. From then on SQLite reaches the file through those functions
 * until CloseDescriptor. The replaced methods fall back on base_vfs, so it is set before the
 * registration.
 */
#include "export/sqlite_descriptor_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/staged_output_file.h"

namespace krx {

namespace {

// A database opened through its descriptor. No other process can reach such
// a file, so its locks need not be taken.
struct DescriptorDatabase {
  sqlite3_file base;  // first, as SQLite sees it
  // Owned: made in OpenWithDescriptors, deleted in CloseDescriptor. SQLite supplies this struct as
  // raw memory and runs no destructor on it.
  DescriptorFile* file;
};

sqlite3_vfs* base_vfs = nullptr;

DescriptorFile& FileOf(sqlite3_file* file) {
  return *reinterpret_cast<DescriptorDatabase*>(file)->file;
}

int CloseDescriptor(sqlite3_file* file) {
  delete std::exchange(reinterpret_cast<DescriptorDatabase*>(file)->file, nullptr);
  return SQLITE_OK;
}

int ReadDescriptor(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  const auto size = static_cast<std::size_t>(amount);
  std::size_t read = 0;
  if (FileOf(file).ReadAt(static_cast<std::uint64_t>(offset), {static_cast<char*>(out), size},
                          read) != 0) {
    return SQLITE_IOERR_READ;
  }
  // Reading past the end is no failure to SQLite, which meets it on a new, empty file. Of 100
  // bytes wanted with 40 read, bytes 40 to 99 are cleared.
  if (read < size) {
    // SQLite asks for the rest to be zeros.
    std::memset(static_cast<char*>(out) + read, 0, size - read);
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int WriteDescriptor(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
  const int error_number =
      FileOf(file).WriteAt(static_cast<std::uint64_t>(offset),
                           {static_cast<const char*>(bytes), static_cast<std::size_t>(amount)});
  if (error_number == 0) return SQLITE_OK;
  errno = error_number;  // for sqlite3_system_errno
  // A full disk keeps its own code, from which SqliteSink::Fail picks its message.
  return error_number == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
}

int TruncateDescriptor(sqlite3_file* file, sqlite3_int64 size) {
  return FileOf(file).Truncate(static_cast<std::uint64_t>(size)) == 0 ? SQLITE_OK
                                                                      : SQLITE_IOERR_TRUNCATE;
}

int SizeOfDescriptor(sqlite3_file* file, sqlite3_int64* size) {
  std::uint64_t bytes = 0;
  if (FileOf(file).Size(bytes) != 0) return SQLITE_IOERR_FSTAT;
  *size = static_cast<sqlite3_int64>(bytes);
  return SQLITE_OK;
}

// Written without syncs, as the database opened by name is.
int SyncDescriptor(sqlite3_file*, int) { return SQLITE_OK; }
int LockDescriptor(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedDescriptor(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
// Tells SQLite that the request is not handled here, so that it goes on without it.
int ControlDescriptor(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSizeOfDescriptor(sqlite3_file*) { return 4096; }
int CharacteristicsOfDescriptor(sqlite3_file*) { return 0; }

// Version 1 of the interface has no shared memory or mapping methods, so SQLite does not call the
// null entries. LockDescriptor stands twice, for locking and unlocking.
const sqlite3_io_methods kDescriptorMethods = {
    1,
    CloseDescriptor,
    ReadDescriptor,
    WriteDescriptor,
    TruncateDescriptor,
    SyncDescriptor,
    SizeOfDescriptor,
    LockDescriptor,
    LockDescriptor,
    CheckReservedDescriptor,
    ControlDescriptor,
    SectorSizeOfDescriptor,
    CharacteristicsOfDescriptor,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int OpenWithDescriptors(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                        int* out_flags) {
  // Journals and temporary files, which may have no name, stay with the default file system.
  if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    std::optional<DescriptorFile> opened = DescriptorFile::Open(name);
    if (opened) {
      auto* database = reinterpret_cast<DescriptorDatabase*>(file);
      // An exception must not unwind through SQLite's C code, so a failed allocation becomes a
      // result code.
      database->file = new (std::nothrow) DescriptorFile(std::move(*opened));
      if (database->file == nullptr) return SQLITE_NOMEM;
      database->base.pMethods = &kDescriptorMethods;
      if (out_flags != nullptr) *out_flags = flags;
      return SQLITE_OK;
    }
  }
  return base_vfs->xOpen(vfs, name, file, flags, out_flags);
}

int FullPathnameWithDescriptors(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  const std::string_view path(name);
  if (!path.starts_with("/proc/self/fd/")) return base_vfs->xFullPathname(vfs, name, size, out);
  // The size counts the final zero: "/proc/self/fd/7" has 15 characters and needs a size of 16.
  if (path.size() >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, path.size() + 1);
  return SQLITE_OK;
}

}  // namespace

const char* DescriptorVfs() {
  static sqlite3_vfs vfs = [] {
    // This lookup starts SQLite, so sqlite3_config has to come earlier, as in SqliteSink's
    // constructor.
    base_vfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs copy = *base_vfs;
    copy.zName = "krx-descriptors";
    // SQLite allocates this many bytes before it knows which kind of file xOpen will make, so the
    // larger of the two must fit.
    copy.szOsFile = std::max<int>(copy.szOsFile, static_cast<int>(sizeof(DescriptorDatabase)));
    copy.xOpen = OpenWithDescriptors;
    copy.xFullPathname = FullPathnameWithDescriptors;
    return copy;
  }();
  // Not the default: only the databases opened through it use it.
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  static_cast<void>(registered);
  return vfs.zName;
}

}  // namespace krx
