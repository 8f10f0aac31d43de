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
