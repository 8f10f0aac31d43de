// What the file system of a test's folder can do.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace krx::fixture {

// Whether the folder's file system gives unnamed files (Linux's O_TMPFILE).
inline bool HasUnnamedFiles(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  (void)folder;
  return false;
#endif
}

}  // namespace krx::fixture
