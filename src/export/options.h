// The command line of krxexport.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "export/format.h"

namespace krx {

struct ExportOptions {
  std::string catalog;
  std::string output = "-";   // "-" is standard output
  std::string format;         // without -f: the output file's ending's, or the first of Formats()
  bool format_given = false;  // --info writes JSON only when a format is asked for
  std::optional<std::string> pictures;
  std::string code_page;  // empty: the code page the locale's key comparison reads
  bool info = false;
  bool list_columns = false;  // --info --columns: the names --columns takes
  bool overwrite = false;
  bool quiet = false;
  FormatSettings settings;  // --pictures' column and the format's own options
};

// What the command line asks for: a run, the help text, the version, or
// nothing because it is wrong (the message says why).
struct ShowHelp {};
struct ShowVersion {};
struct ShowFormats {};
struct UsageError {
  std::string message;
};
using ParsedCommandLine =
    std::variant<ExportOptions, ShowHelp, ShowVersion, ShowFormats, UsageError>;

// Parses the arguments (program name excluded).
ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments);

std::string_view HelpText();
std::string_view VersionText();
// --formats: every format of the registry as a line of JSON, for scripts and
// krx.html's saves: {"name", "endings", "target" ("stream", "file" or
// "folder"), "help", "available", "options", "save_label", "saved_as",
// "media_type", "file_limit" (0 for none)}.
std::string FormatsText();

}  // namespace krx
