// Command-line arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krx {

// Splits a whole command-line text the way Windows programs do: control
// characters and spaces separate arguments, double quotes open and close
// stretches in which they do not, a pair of double quotes at the start of an
// argument is skipped, and quotes never become part of an argument. The first
// element is the program's own path. Splitting stops at the first argument
// that comes out empty (the end of the text, or a lone final quote); a zero
// byte ends the text.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The arguments after the program's path, empty ones dropped.
std::vector<std::string> ArgumentsFromArgv(std::span<const char* const> argv);

}  // namespace krx
