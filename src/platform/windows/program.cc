#include "platform/program.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/command_line.h"

namespace krx {

std::vector<std::string> ProgramArguments(std::span<const char* const>) {
  std::vector<std::string> arguments = SplitCommandLine(::GetCommandLineA());
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own path
  return arguments;
}

void UseBinaryStandardStreams() {
  // In text mode the C runtime writes "\r\n" as "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace krx
