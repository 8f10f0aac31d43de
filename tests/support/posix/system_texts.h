// The system's descriptions of the errors tests provoke, as the C library
// gives them.
#pragma once

#include <string>

namespace krx::fixture {

// Opening a file that does not exist.
inline std::string MissingFileDescription() { return "No such file or directory"; }
// Opening a folder as a catalog.
inline std::string FolderAsFileDescription() { return "Is a directory"; }

}  // namespace krx::fixture
