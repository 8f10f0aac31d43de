#include "platform/paths.h"

#include <cstdio>
#include <filesystem>

namespace krx {

std::string AbsolutePath(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) p = cwd / p;
  }
  std::string normal = p.lexically_normal().generic_string();
  // lexically_normal keeps a trailing separator for "dir/."; a file path has none.
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string PathAsUtf8(std::string_view path) { return std::string(path); }

std::string FolderForNarrowCalls(const std::string& folder) { return folder; }

std::FILE* OpenStdioFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace krx

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace krx {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

const char kPathSeparator = '/';

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool FolderTakesNewFiles(const std::string& folder) {
  const std::string probe = folder + "/.krxexport-" + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string DocumentsFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  const std::string documents = std::string(home) + "/Documents";
  struct stat st {};
  return ::stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? documents : home;
}

}  // namespace krx
