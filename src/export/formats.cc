#include "export/formats.h"

#include <array>
#include <string>

#include "export/csv_writer.h"
#include "export/html_writer.h"
#include "export/json_writer.h"
#include "platform/error.h"
#ifdef KRX_HAVE_SQLITE
#include "export/sqlite_writer.h"
#endif

namespace krx {

namespace {

struct Target {
  Writer& out;
  const FormatSettings& settings;
  std::string_view file;
  std::string_view display_path;
};

struct Format {
  std::string_view name;
  bool writes_file;
  std::unique_ptr<FormatWriter> (*make)(const Target& target);
};

constexpr std::array kFormats{
    Format{"json", false,
           [](const Target& target) -> std::unique_ptr<FormatWriter> {
             return std::make_unique<JsonDocumentWriter>(target.out);
           }},
    Format{"jsonl", false,
           [](const Target& target) -> std::unique_ptr<FormatWriter> {
             return std::make_unique<JsonLinesWriter>(target.out);
           }},
    Format{"csv", false,
           [](const Target& target) -> std::unique_ptr<FormatWriter> {
             const FormatSettings& s = target.settings;
             return std::make_unique<CsvWriter>(target.out, s.delimiter, s.byte_order_mark,
                                                s.picture_column);
           }},
    Format{"html", false,
           [](const Target& target) -> std::unique_ptr<FormatWriter> {
             return std::make_unique<HtmlWriter>(target.out);
           }},
#ifdef KRX_HAVE_SQLITE
    Format{"sqlite", true,
           [](const Target& target) -> std::unique_ptr<FormatWriter> {
             if (target.file.empty()) throw Error("The sqlite format needs a regular output file");
             return std::make_unique<SqliteWriter>(std::string(target.file),
                                                   std::string(target.display_path),
                                                   target.settings.picture_data);
           }},
#endif
};

constexpr std::array<std::string_view, kFormats.size()> kNames = [] {
  std::array<std::string_view, kFormats.size()> names{};
  for (std::size_t i = 0; i < kFormats.size(); ++i) names[i] = kFormats[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> FormatNames() { return kNames; }

bool FormatWritesFile(std::string_view name) {
  for (const Format& format : kFormats) {
    if (format.name == name) return format.writes_file;
  }
  return false;
}

std::unique_ptr<FormatWriter> MakeFormatWriter(std::string_view name, Writer& out,
                                               const FormatSettings& settings,
                                               std::string_view file,
                                               std::string_view display_path) {
  for (const Format& format : kFormats) {
    if (format.name == name) return format.make({out, settings, file, display_path});
  }
  return nullptr;
}

}  // namespace krx
