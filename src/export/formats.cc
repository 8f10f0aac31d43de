#include "export/formats.h"

#include <array>

#include "export/json_writer.h"

namespace krx {

namespace {

struct Format {
  std::string_view name;
  std::unique_ptr<FormatWriter> (*make)(Writer& out);
};

constexpr std::array<Format, 2> kFormats{{
    {"json",
     [](Writer& out) -> std::unique_ptr<FormatWriter> {
       return std::make_unique<JsonDocumentWriter>(out);
     }},
    {"jsonl",
     [](Writer& out) -> std::unique_ptr<FormatWriter> {
       return std::make_unique<JsonLinesWriter>(out);
     }},
}};

constexpr std::array<std::string_view, kFormats.size()> kNames = [] {
  std::array<std::string_view, kFormats.size()> names{};
  for (std::size_t i = 0; i < kFormats.size(); ++i) names[i] = kFormats[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> FormatNames() { return kNames; }

std::unique_ptr<FormatWriter> MakeFormatWriter(std::string_view name, Writer& out) {
  for (const Format& format : kFormats) {
    if (format.name == name) return format.make(out);
  }
  return nullptr;
}

}  // namespace krx
