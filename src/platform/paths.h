// Path texts.
#pragma once

#include <cstdio>
#include <filesystem>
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

// std::filesystem's path of a path as the program holds it (UTF-8 on Windows,
// bytes elsewhere), and back: the narrow conversions of std::filesystem
// follow the C library's locale on Windows, these never.
inline std::filesystem::path FileSystemPath(std::string_view path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
// With '/' between the names, as a page's links take them.
inline std::string GenericPathText(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// `path` in UTF-8, for libraries that take file names so (SQLite). Paths are
// UTF-8 on Windows (converted to UTF-16 at each system call); elsewhere a file
// name is bytes, given as they are.
std::string PathAsUtf8(std::string_view path);

// std::fopen for a path as the program holds it: on Windows through the wide
// call, so that any name Windows can hold opens.
std::FILE* OpenStdioFile(const std::string& path, const char* mode);

// True when both paths name one existing file (same device and inode), however
// they are spelt.
bool SameFile(const std::string& a, const std::string& b);

// A spelling of the folder `folder` for a library that opens files through
// the system's narrow calls (the workbook library's temporary files): on
// Windows the folder itself when the ANSI code page spells its name, else its
// short name when that is so spelt, else the user's temporary folder; "" when
// none is. Elsewhere the folder as given.
std::string FolderForNarrowCalls(const std::string& folder);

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
