#include "export/options.h"

#include <rapidjson/encodings.h>
#include <rapidjson/stream.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <vector>

#include "build_info.h"
#include "export/format.h"
#include "export/json_text.h"
#include "export/table_columns.h"
#include "platform/code_page.h"

namespace krx {

namespace {

std::string_view BaseHelpText() {
  return "Usage: krxexport [options] CATALOG\n"
         "Exports a .krx movie catalog as UTF-8 JSON, CSV, an SQLite database, an xlsx\n"
         "workbook, an HTML page, a CSV for Letterboxd's or Trakt's importer or a media\n"
         "server's library: every field, the custom field values and, with --pictures,\n"
         "the embedded pictures.\n"
         "\n"
         "  -o, --output FILE      where to write (default: standard output; \"-\" is\n"
         "                         standard output)\n"
         "  -f, --format FORMAT    one of the formats below; without it the output\n"
         "                         file's ending chooses the format, and standard\n"
         "                         output gets json\n"
         "FORMAT_OPTIONS"
         "      --pictures DIR     write every embedded picture into DIR (created if\n"
         "                         missing); -o FILE.zip writes them as one archive\n"
         "      --codepage NAME    the code page of the catalog's texts (default: the\n"
         "                         ANSI code page of the user's locale, windows-1252\n"
         "                         in Western Europe; CODE_PAGE_NAMES)\n"
         "      --info             print a short summary of the catalog instead\n"
         "      --overwrite        replace an existing output file\n"
         "  -q, --quiet            no progress and no warnings\n"
         "      --help             show this text\n"
         "      --version          show the version\n"
         "      --formats          list the formats below as JSON, one a line\n"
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

// Every option that a format takes, once, in the registry's order.
std::vector<const FormatOption*> FormatOptions() {
  std::vector<const FormatOption*> options;
  for (const Format& format : Formats()) {
    for (const FormatOption* option : format.options) {
      if (std::find(options.begin(), options.end(), option) == options.end()) {
        options.push_back(option);
      }
    }
  }
  return options;
}

bool Takes(const Format& format, const FormatOption* option) {
  return std::find(format.options.begin(), format.options.end(), option) != format.options.end();
}

// The names of the formats that take `option`: "csv", "csv or xlsx".
std::string FormatsTaking(const FormatOption* option) {
  std::vector<std::string_view> names;
  for (const Format& format : Formats()) {
    if (Takes(format, option)) names.push_back(format.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// Appends `label` and then `text` in words from `column` on, in lines of at
// most 76 characters. A label too long for its column has a line of its own,
// as CLI11's own help does.
void AppendHelpEntry(std::string& help, std::string line, std::size_t column,
                     std::string_view text) {
  constexpr std::size_t kLineWidth = 76;
  if (line.size() + 2 > column) {
    help += line + "\n";
    line.clear();
  }
  line.resize(column, ' ');
  bool first_word = true;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string_view word = text.substr(from, to - from);
    if (!first_word && line.size() + 1 + word.size() > kLineWidth) {
      help += line + "\n";
      line = std::string(column, ' ');
      first_word = true;
    }
    if (!first_word) line += ' ';
    line += word;
    first_word = false;
    from = to + 1;
  }
  help += line + "\n";
}

// The help of the formats' options: the option at the left, its help after
// the formats that take it.
std::string FormatOptionsHelp() {
  constexpr std::size_t kHelpColumn = 25;
  std::string help;
  for (const FormatOption* option : FormatOptions()) {
    std::string label = "      " + std::string(option->name);
    if (!option->value_name.empty()) label += " " + std::string(option->value_name);
    AppendHelpEntry(help, std::move(label), kHelpColumn,
                    FormatsTaking(option) + ": " + std::string(option->help));
  }
  return help;
}

}  // namespace

std::string_view HelpText() {
  static const std::string text = [] {
    std::string help(BaseHelpText());
    const std::string_view options_placeholder = "FORMAT_OPTIONS";
    help.replace(help.find(options_placeholder), options_placeholder.size(), FormatOptionsHelp());
    std::string missing;
    std::size_t name_column = 0;
    for (const Format& format : Formats()) name_column = std::max(name_column, format.name.size());
    name_column += 4;  // two spaces before the name, two after the longest
    for (const Format& format : Formats()) {
      // A cross build lists the formats it has only: the packages that would
      // bring the others are the build machine's.
      if (!format.available && !KRX_NATIVE_BUILD) continue;
      std::string text(format.help);
      std::string endings;
      for (const std::string_view ending : format.endings) {
        if (ending.empty()) continue;
        endings += endings.empty() ? "" : ", ";
        endings += ending;
      }
      if (!endings.empty()) text += "; " + endings;
      if (!format.available) {
        text += " (not in this build)";
        missing += "This build has no " + std::string(format.name) + " format (" +
                   std::string(format.missing) + " was not found when it was built).\n";
      }
      AppendHelpEntry(help, "  " + std::string(format.name), name_column, text);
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
          "as NAME.xlsx, the page NAME\\index.html with its covers in NAME\\covers and\n"
          "the media server's library NAME\\library (NAME (2) and so on where those\n"
          "exist; the Documents folder where the catalog's folder is read-only).\n";
    }
    help += "\nExit status: 0 after success, 1 after a failure, 2 after a usage error.\n";
    if (!missing.empty()) help += "\n" + missing;
    return help;
  }();
  return text;
}

std::string_view VersionText() { return "krxexport " KRX_VERSION "\n"; }

namespace {

bool IsUtf8(const std::string& text) {
  rapidjson::StringStream in(text.c_str());
  while (static_cast<std::size_t>(in.Tell()) < text.size()) {
    unsigned codepoint = 0;
    if (!rapidjson::UTF8<>::Decode(in, &codepoint)) return false;
  }
  return true;
}

}  // namespace

std::string FormatsText() {
  std::string text;
  StringWriter out(text);
  JsonOut json(out);
  for (const Format& format : Formats()) {
    json.Restart();
    json.StartObject();
    json.Key("name");
    JsonString(json, format.name);
    json.Key("endings");
    json.StartArray();
    for (const std::string_view ending : format.endings) {
      if (!ending.empty()) JsonString(json, ending);
    }
    json.EndArray();
    json.Key("target");
    JsonString(json, TargetWord(format.target));
    json.Key("help");
    JsonString(json, format.help);
    json.Key("available");
    json.Bool(format.available);
    json.Key("options");
    json.StartArray();
    for (const FormatOption* option : format.options) JsonString(json, option->name);
    json.EndArray();
    json.Key("save_label");
    JsonString(json, format.save_label);
    json.Key("saved_as");
    JsonString(json, format.saved_as);
    json.Key("media_type");
    JsonString(json, format.media_type);
    json.Key("file_limit");
    json.Uint64(format.file_limit);
    json.EndObject();
    json.Raw("\n");
  }
  json.Drain();
  out.Flush();
  return text;
}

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
  bool formats = false;
  app.add_flag("--formats", formats);
  app.add_option("CATALOG", options.catalog);
  app.add_option("-o,--output", options.output);
  CLI::Option* format = app.add_option("-f,--format", options.format)
                            ->check(CLI::IsMember(AvailableFormatNames(), CLI::ignore_case));
  app.add_option("--pictures", options.pictures);
  app.add_option("--codepage", options.code_page);
  app.add_flag("--info", options.info);
  app.add_flag("--overwrite", options.overwrite);
  app.add_flag("-q,--quiet", options.quiet);
  // --info --columns lists the names that --columns takes: there it takes no list.
  const bool info_asked =
      std::find(arguments.begin(), arguments.end(), "--info") != arguments.end();
  if (info_asked) app.add_flag(std::string(kColumnsOption.name), options.list_columns);
  // Every format's options, checked against the chosen format once it is known.
  std::vector<const FormatOption*> format_options = FormatOptions();
  if (info_asked) std::erase(format_options, &kColumnsOption);
  std::vector<std::string> format_option_values(format_options.size());
  std::vector<CLI::Option*> format_option_given;
  for (std::size_t i = 0; i < format_options.size(); ++i) {
    const std::string name(format_options[i]->name);
    format_option_given.push_back(format_options[i]->value_name.empty()
                                      ? app.add_flag(name)
                                      : app.add_option(name, format_option_values[i]));
  }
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
    if (formats) return ShowFormats{};
    for (const CLI::Option* option : app.get_options()) {
      if (option->count() > 1) return UsageError{option->get_name() + " is given more than once"};
    }
    return UsageError{failure.what()};
  }
  if (help) return ShowHelp{};
  if (version) return ShowVersion{};
  if (formats) return ShowFormats{};
  // Option texts go into the outputs (headings, names, links), which are
  // UTF-8 throughout; the catalog and the output are paths, taken as the
  // system gives them.
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_name() == "CATALOG" || option->get_name() == "--output") continue;
    for (const std::string& value : option->results()) {
      if (!IsUtf8(value)) return UsageError{option->get_name() + " is not UTF-8 text"};
    }
  }
  options.format_given = format->count() > 0;
  if (options.format.empty()) options.format = std::string(Formats().front().name);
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
  const Format& chosen = *FindFormat(options.format);
  if (options.pictures && chosen.holds_pictures) {
    return UsageError{"--pictures and --format " + options.format +
                      " cannot be combined: the output holds the pictures"};
  }
  if (options.pictures && FormatOfFileName(*options.pictures) != nullptr &&
      FormatOfFileName(*options.pictures)->target == OutputTarget::Folder) {
    return UsageError{"--pictures names a folder; for one zip archive of the pictures, give -o " +
                      *options.pictures};
  }
  options.settings.picture_column = options.pictures.has_value();
  for (std::size_t i = 0; i < format_options.size(); ++i) {
    const FormatOption* option = format_options[i];
    if (format_option_given[i]->count() == 0) continue;
    if (!Takes(chosen, option)) {
      return UsageError{std::string(option->name) + " is an option of --format " +
                        FormatsTaking(option)};
    }
    std::string wrong = option->take(format_option_values[i], options.settings);
    if (!wrong.empty()) return UsageError{std::move(wrong)};
  }
  if (options.info && !chosen.summary) {
    return UsageError{"--info writes its summary as text or JSON only"};
  }
  if (chosen.writes_file() && options.output == "-") {
    return UsageError{"--format " + options.format +
                      (chosen.target == OutputTarget::Folder
                           ? " writes a folder of files: give it with -o FOLDER or -o NAME.zip"
                           : " writes a file: give it with -o FILE")};
  }
  return options;
}

}  // namespace krx
