// Path texts.
#pragma once

#include <string>
#include <string_view>

namespace krx {

// `path` made absolute against the current directory and normalised lexically:
// "." and empty components dropped, ".." removing the component before it.
// Links are not resolved.
std::string AbsolutePath(std::string_view path);

}  // namespace krx

namespace krx {

// Whether `path` names a file inside a folder on every system: plain names
// separated by "/", none empty, "." or "..", none holding "\\", ":" or a
// zero byte.
constexpr bool IsPlainRelativePath(std::string_view path) {
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find('/', from);
    const std::string_view part =
        path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

// `path` in UTF-8, for libraries that take file names so (SQLite): on Windows
// converted from the ANSI code page that the system's narrow file functions
// use; elsewhere, where a file name is bytes, as given.
std::string PathAsUtf8(std::string_view path);

// True when both paths name one existing file (same device and inode), however
// they are spelt.
bool SameFile(const std::string& a, const std::string& b);

// What separates a folder's name from the names in it: '\\' on Windows, '/'.
extern const char kPathSeparator;

// Whether `path` names anything that exists (a file or a folder).
bool PathExists(const std::string& path);

// Whether a new file can be made in the existing folder `folder` (not so on a
// CD, a read-only share or in Program Files): a file is made there and removed.
bool FolderTakesNewFiles(const std::string& folder);

// The user's Documents folder (on Windows the shell's, elsewhere ~/Documents
// or the home folder), or "" when there is none.
std::string DocumentsFolder();

}  // namespace krx
