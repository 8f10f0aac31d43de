#include "export/csv_format.h"

#include <string>
#include <vector>

namespace krx {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void Value(Writer& out, const ExportValue& value, char delimiter, bool escape_formulas,
           std::string& scratch) {
  if (value.kind == ExportValue::Kind::Null) return;
  // Quoted like any text, for a delimiter such as "-" or a digit. Only a text
  // can open as a formula: a number's "-" is its sign.
  WriteCsvField(out, ValueText(value, scratch), delimiter,
                escape_formulas && value.kind == ExportValue::Kind::Text);
}

// Writes one movie's row, its line end included.
void Row(Writer& out, const ExportMovie& movie, char delimiter, bool picture_column,
         bool escape_formulas, std::string& scratch) {
  bool first = true;
  for (const auto* values : {&movie.fields, &movie.custom}) {
    for (const NamedValue& value : *values) {
      if (!first) out.Put(delimiter);
      first = false;
      Value(out, value.value, delimiter, escape_formulas, scratch);
    }
  }
  if (picture_column) {
    if (!first) out.Put(delimiter);
    if (movie.picture && movie.picture->file) {
      WriteCsvField(out, *movie.picture->file, delimiter, escape_formulas);
    }
  }
  out.Write(kLineEnd);
}

class CsvRenderer final : public FormatRenderer {
 public:
  explicit CsvRenderer(const FormatSettings& settings)
      : delimiter_(settings.delimiter),
        byte_order_mark_(settings.byte_order_mark),
        picture_column_(settings.picture_column),
        escape_formulas_(settings.escape_formulas) {}

  void Begin(const ExportCatalog& catalog, Writer& out) override {
    if (byte_order_mark_) out.Write("\xEF\xBB\xBF");
    bool first = true;
    const auto heading = [&](std::string_view text) {
      if (!first) out.Put(delimiter_);
      first = false;
      WriteCsvField(out, text, delimiter_, escape_formulas_);
    };
    for (const ExportField& field : catalog.fields) heading(field.tag);
    for (const ExportDefinition& definition : catalog.definitions) heading(definition.column);
    if (picture_column_) heading(kPictureColumn);
    out.Write(kLineEnd);
  }
  void Movie(const ExportMovie& movie, Writer& out) override {
    Row(out, movie, delimiter_, picture_column_, escape_formulas_, scratch_);
  }
  void End(const std::optional<DamagedTail>&, Writer&) override {}

 private:
  char delimiter_;
  bool byte_order_mark_;
  bool picture_column_;
  bool escape_formulas_;
  std::string scratch_;  // a value's text, when it is made
};

}  // namespace

void WriteCsvField(Writer& out, std::string_view text, char delimiter, bool escape_formula) {
  const bool formula = escape_formula && !text.empty() &&
                       std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  // The "'" is the field's first character, quoted when it is the delimiter.
  bool quote = formula && delimiter == '\'';
  for (const char c : text) {
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    if (formula) out.Put('\'');
    out.Write(text);
    return;
  }
  out.Put('"');
  if (formula) out.Put('\'');
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find('"', from);
    if (at == std::string_view::npos) {
      out.Write(text.substr(from));
      break;
    }
    out.Write(text.substr(from, at + 1 - from));
    out.Put('"');
    from = at + 1;
  }
  out.Put('"');
}

std::string TakeDelimiter(std::string_view value, FormatSettings& settings) {
  if (value == "\\t") {
    settings.delimiter = '\t';
  } else if (value.size() == 1 && static_cast<unsigned char>(value[0]) < 0x80 && value[0] != '"' &&
             value[0] != '\r' && value[0] != '\n') {
    settings.delimiter = value[0];
  } else {
    return "--delimiter needs one ASCII character other than a double quote, CR or LF";
  }
  return {};
}

std::string TakeByteOrderMark(std::string_view, FormatSettings& settings) {
  settings.byte_order_mark = true;
  return {};
}

std::string TakeEscapeFormulas(std::string_view, FormatSettings& settings) {
  settings.escape_formulas = true;
  return {};
}

std::unique_ptr<FormatRenderer> MakeCsvRenderer(const FormatSettings& settings) {
  return std::make_unique<CsvRenderer>(settings);
}

}  // namespace krx
