#include "platform/program.h"

#include "platform/command_line.h"

namespace krx {

std::vector<std::string> ProgramArguments(std::span<const char* const> argv) {
  return ArgumentsFromArgv(argv);
}

std::string ArgumentAsNarrowText(std::string_view argument) { return std::string(argument); }

std::vector<std::string> ConventionalProgramArguments(std::span<const char* const> argv) {
  return std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
}

void UseUnicodeConsole() {}  // a terminal takes the locale's bytes

void UseBinaryStandardStreams() {}  // POSIX streams never translate line ends

}  // namespace krx
