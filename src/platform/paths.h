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

}  // namespace krx
