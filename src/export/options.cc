#include "export/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <vector>

#include "export/formats.h"

namespace krx {

namespace {

std::string_view BaseHelpText() {
  return "Usage: krxexport [options] CATALOG\n"
         "Exports a .krx movie catalog as UTF-8 JSON, CSV, an SQLite database or an\n"
         "HTML page: every field, the custom field values and, with --pictures, the\n"
         "embedded pictures.\n"
         "\n"
         "  -o, --output FILE      where to write (default: standard output; \"-\" is\n"
         "                         standard output)\n"
         "  -f, --format FORMAT    json (default), jsonl (one movie per line), csv\n"
         "                         (RFC 4180), html (a page to browse, covers from\n"
         "                         --pictures) or sqlite (a database; needs -o FILE);\n"
         "                         without it an output file ending in .csv, .jsonl,\n"
         "                         .html, .htm, .db, .sqlite or .sqlite3 chooses the\n"
         "                         format\n"
         "      --delimiter C      csv: the field delimiter, one character (default\n"
         "                         \",\"; \"\\t\" is a tab)\n"
         "      --bom              csv: put a UTF-8 byte-order mark first\n"
         "      --no-picture-data  sqlite: the picture names without their bytes\n"
         "      --pictures DIR     write every embedded picture into DIR (created if\n"
         "                         missing)\n"
         "      --codepage NAME    the code page of the catalog's texts (default\n"
         "                         windows-1252; any ICU converter name)\n"
         "      --info             print a short summary of the catalog instead\n"
         "      --overwrite        replace an existing output file\n"
         "  -q, --quiet            no progress and no warnings\n"
         "      --help             show this text\n"
         "      --version          show the version\n"
         "\n"
         "Exit status: 0 after success, 1 after a failure, 2 after a usage error.\n";
}

// The format that an output file's extension names (any case): .csv, .jsonl,
// .html, .htm, .db, .sqlite, .sqlite3; else none, and the default stays.
std::optional<std::string> FormatOfFileName(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return {};
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view format;
  if (extension == "csv" || extension == "jsonl") format = extension;
  if (extension == "db" || extension == "sqlite" || extension == "sqlite3") format = "sqlite";
  if (extension == "html" || extension == "htm") format = "html";
  if (format.empty()) return {};
  return std::string(format);
}

}  // namespace

std::string_view HelpText() {
  static const std::string text = [] {
    std::string help(BaseHelpText());
    const auto names = FormatNames();
    if (std::find(names.begin(), names.end(), "sqlite") == names.end()) {
      help += "\nThis build has no sqlite format (SQLite was not found when it was built).\n";
    }
    return help;
  }();
  return text;
}

std::string_view VersionText() { return "krxexport 1.0\n"; }

ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments) {
  ExportOptions options;
  CLI::App app("krxexport", "krxexport");
  app.set_help_flag();
  bool help = false;
  bool version = false;
  // "/path" is a file, not an option, on Windows too.
  app.allow_windows_style_options(false);
  app.add_flag("--help", help);
  app.add_flag("--version", version);
  app.add_option("CATALOG", options.catalog);
  app.add_option("-o,--output", options.output);
  const std::vector<std::string> formats(FormatNames().begin(), FormatNames().end());
  CLI::Option* format =
      app.add_option("-f,--format", options.format)->check(CLI::IsMember(formats));
  app.add_option("--pictures", options.pictures);
  app.add_option("--codepage", options.code_page);
  app.add_flag("--info", options.info);
  app.add_flag("--overwrite", options.overwrite);
  app.add_flag("-q,--quiet", options.quiet);
  std::optional<std::string> delimiter;
  app.add_option("--delimiter", delimiter);
  app.add_flag("--bom", options.byte_order_mark);
  bool no_picture_data = false;
  app.add_flag("--no-picture-data", no_picture_data);
  // A repeated option is a mistake rather than a choice of the last one.
  for (CLI::Option* option : app.get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& failure) {
    if (help) return ShowHelp{};
    if (version) return ShowVersion{};
    return UsageError{failure.what()};
  }
  if (help) return ShowHelp{};
  if (version) return ShowVersion{};
  options.format_given = format->count() > 0;
  if (!options.format_given && !options.info) {
    if (const auto named = FormatOfFileName(options.output)) options.format = *named;
    const auto names = FormatNames();
    if (std::find(names.begin(), names.end(), options.format) == names.end()) {
      return UsageError{"this build has no " + options.format + " format; choose another with -f"};
    }
  }
  if (options.catalog.empty()) return UsageError{"no catalog file given"};
  if (options.output.empty()) return UsageError{"--output needs a file name"};
  if (options.pictures && options.pictures->empty()) {
    return UsageError{"--pictures needs a folder name"};
  }
  if (options.pictures && options.info) {
    return UsageError{"--pictures and --info cannot be combined"};
  }
  if ((delimiter || options.byte_order_mark) && options.format != "csv") {
    return UsageError{"--delimiter and --bom are options of --format csv"};
  }
  if (delimiter) {
    const std::string& text = *delimiter;
    if (text == "\\t") {
      options.delimiter = '\t';
    } else if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80 && text[0] != '"' &&
               text[0] != '\r' && text[0] != '\n') {
      options.delimiter = text[0];
    } else {
      return UsageError{
          "--delimiter needs one ASCII character other than a double quote, CR or LF"};
    }
  }
  if (no_picture_data && options.format != "sqlite") {
    return UsageError{"--no-picture-data is an option of --format sqlite"};
  }
  options.picture_data = !no_picture_data;
  if (options.info &&
      (options.format == "csv" || options.format == "sqlite" || options.format == "html")) {
    return UsageError{"--info writes its summary as text or JSON only"};
  }
  if (FormatWritesFile(options.format) && options.output == "-") {
    return UsageError{"--format " + options.format + " writes a file: give it with -o FILE"};
  }
  return options;
}

}  // namespace krx
