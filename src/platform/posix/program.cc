#include "platform/program.h"

#include "platform/command_line.h"

namespace krx {

std::vector<std::string> ProgramArguments(std::span<const char* const> argv) {
  return ArgumentsFromArgv(argv);
}

void UseBinaryStandardStreams() {}  // POSIX streams never translate line ends

}  // namespace krx
