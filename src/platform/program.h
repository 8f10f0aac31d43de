// What the system hands a program as it starts: its arguments and its
// standard streams.
//
// Usage (in main):
//   krx::UseBinaryStandardStreams();
//   const auto arguments = krx::ProgramArguments({argv, argc});
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krx {

// The arguments after the program's path, empty ones dropped: from `argv` on
// POSIX; on Windows split from the command-line text itself (SplitCommandLine),
// since the C runtime's own splitting follows other rules.
std::vector<std::string> ProgramArguments(std::span<const char* const> argv);

// An argument that is a text to write among a catalog's bytes rather than a
// path: on Windows in the ANSI code page (the catalog's), as the narrow
// command line would have given it; elsewhere as given.
std::string ArgumentAsNarrowText(std::string_view argument);

// Every argument after the program's path, empty ones kept, split as most
// programs split them: on POSIX `argv`; on Windows the wide command line by
// the system's CommandLineToArgvW (the C runtime's rules: "..." groups, ""
// is an empty argument, \" is a quote).
std::vector<std::string> ConventionalProgramArguments(std::span<const char* const> argv);

// Makes the standard streams that are a console (on Windows) write and read
// UTF-8 as the console's own wide text, so that every name shows as typed; a
// stream redirected to a file or a pipe keeps its bytes, UTF-8. Elsewhere
// nothing changes.
void UseUnicodeConsole();

// Makes standard output and error write every byte as given, so that a CR LF
// stays CR LF where the system would otherwise translate line ends.
void UseBinaryStandardStreams();

}  // namespace krx
