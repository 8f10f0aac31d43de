#include "export/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <vector>

#include "build_info.h"
#include "export/format.h"
#include "platform/code_page.h"

namespace krx {

namespace {

std::string_view BaseHelpText() {
  return "Usage: krxexport [options] CATALOG\n"
         "Exports a .krx movie catalog as UTF-8 JSON, CSV, an SQLite database, an xlsx\n"
         "workbook or an HTML page: every field, the custom field values and, with\n"
         "--pictures, the embedded pictures.\n"
         "\n"
         "  -o, --output FILE      where to write (default: standard output; \"-\" is\n"
         "                         standard output)\n"
         "  -f, --format FORMAT    one of the formats below; without it the output\n"
         "                         file's ending chooses the format, and standard\n"
         "                         output gets json\n"
         "      --delimiter C      csv: the field delimiter, one character (default\n"
         "                         \",\"; \"\\t\" is a tab)\n"
         "      --bom              csv: put a UTF-8 byte-order mark first\n"
         "      --no-picture-data  sqlite: the picture names without their bytes\n"
         "      --pictures DIR     write every embedded picture into DIR (created if\n"
         "                         missing)\n"
         "      --codepage NAME    the code page of the catalog's texts (default: the\n"
         "                         ANSI code page of the user's locale, windows-1252\n"
         "                         in Western Europe; CODE_PAGE_NAMES)\n"
         "      --info             print a short summary of the catalog instead\n"
         "      --overwrite        replace an existing output file\n"
         "  -q, --quiet            no progress and no warnings\n"
         "      --help             show this text\n"
         "      --version          show the version\n"
         "\n"
         "Formats (the output file endings that choose them):\n";
}

// The names of the formats this build has.
std::vector<std::string> AvailableFormatNames() {
  std::vector<std::string> names;
  for (const Format& format : Formats()) {
    if (format.available) names.emplace_back(format.name);
  }
  return names;
}

// Whether the file name's last part has an ending (a dot after its first byte).
bool HasEnding(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

// Whether the chosen format takes `option`.
bool Takes(const ExportOptions& options, FormatOption option) {
  const Format* format = FindFormat(options.format);
  return format != nullptr && (format->options & option) != 0;
}

}  // namespace

std::string_view HelpText() {
  static const std::string text = [] {
    std::string help(BaseHelpText());
    std::string missing;
    for (const Format& format : Formats()) {
      // A cross build lists the formats it has only: the packages that would
      // bring the others are the build machine's.
      if (!format.available && !KRX_NATIVE_BUILD) continue;
      std::string line = "  " + std::string(format.name);
      line.resize(std::max<std::size_t>(line.size() + 1, 10), ' ');
      line += format.help;
      std::string endings;
      for (const std::string_view ending : format.endings) {
        if (ending.empty()) continue;
        endings += endings.empty() ? "" : ", ";
        endings += ending;
      }
      if (!endings.empty()) line += "; " + endings;
      if (!format.available) {
        line += " (not in this build)";
        missing += "This build has no " + std::string(format.name) + " format (" +
                   std::string(format.missing) + " was not found when it was built).\n";
      }
      help += line + "\n";
    }
    // Where the build lists the code page names itself, they follow the formats.
    const auto code_pages = CodePage::ListedNames();
    const std::string_view placeholder = "CODE_PAGE_NAMES";
    help.replace(help.find(placeholder), placeholder.size(),
                 code_pages.empty() ? "any ICU converter name" : "a name listed below");
    if (!code_pages.empty()) {
      help += "\nCode page names (<n> is a code page number):\n";
      std::string line = " ";
      for (std::size_t i = 0; i < code_pages.size(); ++i) {
        const std::string name =
            " " + std::string(code_pages[i]) + (i + 1 < code_pages.size() ? "," : "");
        if (line.size() + name.size() > 78) {
          help += line + "\n";
          line = " ";
        }
        line += name;
      }
      help += line + "\n";
    }
    if (KRX_WINDOWS_PROGRAM) {
      help +=
          "\nDropped on krxexport.exe in Explorer, each catalog is written beside itself\n"
          "as NAME.xlsx and the page NAME\\index.html with its covers in NAME\\covers\n"
          "(NAME (2) and so on where those exist; the Documents folder where the\n"
          "catalog's folder is read-only).\n";
    }
    help += "\nExit status: 0 after success, 1 after a failure, 2 after a usage error.\n";
    if (!missing.empty()) help += "\n" + missing;
    return help;
  }();
  return text;
}

std::string_view VersionText() { return "krxexport " KRX_VERSION "\n"; }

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
  CLI::Option* format = app.add_option("-f,--format", options.format)
                            ->check(CLI::IsMember(AvailableFormatNames(), CLI::ignore_case));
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
  if (options.format_given) {
    options.format = std::string(FindFormat(options.format)->name);
  } else if (!options.info && HasEnding(options.output)) {
    const Format* named = FormatOfFileName(options.output);
    if (named == nullptr) {
      return UsageError{"the ending of \"" + options.output +
                        "\" names no format; choose one with -f"};
    }
    if (!named->available) {
      return UsageError{"this build has no " + std::string(named->name) +
                        " format; choose another with -f"};
    }
    options.format = std::string(named->name);
  }
  if (options.catalog.empty()) return UsageError{"no catalog file given"};
  if (options.output.empty()) return UsageError{"--output needs a file name"};
  if (options.pictures && options.pictures->empty()) {
    return UsageError{"--pictures needs a folder name"};
  }
  if (options.pictures && options.info) {
    return UsageError{"--pictures and --info cannot be combined"};
  }
  if ((delimiter || options.byte_order_mark) &&
      !(Takes(options, kDelimiterOption) && Takes(options, kByteOrderMarkOption))) {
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
  if (no_picture_data && !Takes(options, kNoPictureDataOption)) {
    return UsageError{"--no-picture-data is an option of --format sqlite"};
  }
  options.picture_data = !no_picture_data;
  if (options.info && options.format != "json" && options.format != "jsonl") {
    return UsageError{"--info writes its summary as text or JSON only"};
  }
  if (FindFormat(options.format)->writes_file() && options.output == "-") {
    return UsageError{"--format " + options.format + " writes a file: give it with -o FILE"};
  }
  return options;
}

}  // namespace krx
