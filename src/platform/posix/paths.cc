#include "platform/paths.h"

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

}  // namespace krx

#include <sys/stat.h>

namespace krx {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace krx
