// What the system hands a program as it starts: its arguments and its
// standard streams.
//
// Usage (in main):
//   krx::UseBinaryStandardStreams();
//   const auto arguments = krx::ProgramArguments({argv, argc});
#pragma once

#include <span>
#include <string>
#include <vector>

namespace krx {

// The arguments after the program's path, empty ones dropped: from `argv` on
// POSIX; on Windows split from the command-line text itself (SplitCommandLine),
// since the C runtime's own splitting follows other rules.
std::vector<std::string> ProgramArguments(std::span<const char* const> argv);

// Makes standard output and error write every byte as given, so that a CR LF
// stays CR LF where the system would otherwise translate line ends.
void UseBinaryStandardStreams();

}  // namespace krx
