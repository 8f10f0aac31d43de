// One invocation of the converter: banner, then the usage text or one
// conversion run.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "converter/csv_export.h"
#include "platform/locale.h"

namespace krx {

struct RunSettings {
  std::string input_path;
  std::string output_path;
  CsvSettings csv;
};

// The settings from the arguments (program path excluded, empty ones already
// dropped), or nothing when fewer than two were given. Arguments after the
// fifth are ignored.
std::optional<RunSettings> SettingsFromArguments(std::span<const std::string> arguments);

std::string_view Banner();
std::string_view UsageText();

// Runs the converter: prints to `out` (banner, usage text, error line) and to
// `err` (the warning about unreadable movie records). Returns the exit status:
// 0 after the usage text or a successful run, 1 after a failed run, 2 when
// standard output could not be written.
int RunConverter(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                 const Locale& locale);

}  // namespace krx
