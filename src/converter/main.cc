// krx2csv: converts a catalog file into a delimited text file.
#include <clocale>
#include <exception>
#include <iostream>
#include <span>
#include <vector>

#include "converter/run.h"
#include "platform/locale.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  krx::UseBinaryStandardStreams();
  krx::UseUnicodeConsole();
  try {
    const krx::Locale locale = krx::Locale::FromEnvironment();
    const std::vector<std::string> arguments =
        krx::ProgramArguments(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    return krx::RunConverter(arguments, std::cout, std::cerr, locale);
  } catch (const std::exception& failure) {
    // Only a broken installation gets here (the collation data cannot be opened).
    std::cerr << "krx2csv: " << failure.what() << "\r\n";
    return 2;
  }
}
