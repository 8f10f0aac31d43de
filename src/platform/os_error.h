// Texts for operating-system errors.
#pragma once

#include <string>

namespace krx {

// The message of a failed operation on the output file, chosen by errno:
// "Invalid filename" (path not found), "Too many open files", "File access
// denied", "I/O error 112" (disk full), otherwise "I/O error <errno>".
std::string OutputFileErrorMessage(int error_number);

// The system's description of errno, with trailing blanks, control characters
// and full stops removed.
std::string OsErrorDescription(int error_number);

// The system's description of a full disk ("No space left on device").
std::string DiskFullDescription();

// `text` without its trailing blanks, control characters and full stops: how
// a system's description of an error is shown.
std::string TrimmedDescription(std::string text);

}  // namespace krx
