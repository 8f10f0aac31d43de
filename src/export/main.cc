// krxexport: exports a catalog file as UTF-8 JSON.
#include <clocale>
#include <exception>
#include <iostream>
#include <span>
#include <vector>

#include "export/desktop_run.h"
#include "export/run.h"
#include "platform/host_progress.h"
#include "platform/interruption.h"
#include "platform/locale.h"
#include "platform/output_file.h"
#include "platform/program.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  krx::ReportBrokenPipes();
  krx::UseUnicodeConsole();
  try {
    const krx::Locale locale = krx::Locale::FromEnvironment();
    // The user's settings are read: from here on the C library formats numbers
    // as files expect them. The workbook library prints its sizes with printf,
    // which under de_DE wrote width="8,7109375" into every sheet.
    std::setlocale(LC_NUMERIC, "C");
    // Every argument counts, an empty one too: `-o ""` is a mistake to report.
    const std::vector<std::string> arguments = krx::ConventionalProgramArguments(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    krx::OutputFile standard_output = krx::OutputFile::StandardOutput();
    krx::ExportEnvironment environment;
    environment.standard_error_is_terminal = krx::StandardErrorIsTerminal();
    environment.host_progress = krx::HostProgressListener();
    if (krx::AloneOnOwnConsole()) {
      return krx::RunFromDesktop(arguments, standard_output, std::cerr, std::cin, locale,
                                 environment, krx::SystemDesktopFiles());
    }
    return krx::RunExport(arguments, standard_output, std::cerr, locale, environment);
  } catch (const std::exception& failure) {
    std::cerr << "krxexport: " << failure.what() << "\n";
    return 1;
  }
}
