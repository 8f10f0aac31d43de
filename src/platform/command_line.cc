#include "platform/command_line.h"

namespace krx {

std::vector<std::string> SplitCommandLine(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  const auto at = [&](std::size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };

  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    // Skip separators and pairs of quotes until neither applies.
    for (;;) {
      while (at(i) != 0 && at(i) <= ' ') ++i;
      if (at(i) == '"' && at(i + 1) == '"') {
        i += 2;
      } else {
        break;
      }
    }
    std::string argument;
    while (at(i) > ' ') {
      if (at(i) == '"') {
        ++i;
        while (at(i) != 0 && at(i) != '"') argument.push_back(text[i++]);
        if (at(i) != 0) ++i;  // the closing quote
      } else {
        argument.push_back(text[i++]);
      }
    }
    if (argument.empty()) break;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<std::string> ArgumentsFromArgv(std::span<const char* const> argv) {
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] != nullptr && argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  }
  return arguments;
}

}  // namespace krx
