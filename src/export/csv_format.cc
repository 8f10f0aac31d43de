#include "export/csv_format.h"

#include <string>
#include <vector>

#include "platform/byte_scan.h"

namespace krx {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void WriteCsvValue(Writer& out, const ExportValue& value, char delimiter, bool escape_formulas,
                   std::string& scratch) {
  if (value.kind == ExportValue::Kind::Null) return;
  // Quoted like any text, for a delimiter such as "-" or a digit. Only a text
  // can open as a formula: a number's "-" is its sign.
  WriteCsvField(out, ValueText(value, scratch), delimiter,
                escape_formulas && value.kind == ExportValue::Kind::Text);
}

namespace {

// Writes one movie's row, its line end included.
void Row(Writer& out, const ExportMovie& movie, char delimiter, bool picture_column,
         bool escape_formulas, std::string& scratch) {
  bool first = true;
  for (const auto* values : {&movie.fields, &movie.custom}) {
    for (const NamedValue& value : *values) {
      if (!first) out.Put(delimiter);
      first = false;
      WriteCsvValue(out, value.value, delimiter, escape_formulas, scratch);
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
  explicit CsvRenderer(const FormatSettings& settings) : settings_(settings) {}

  void Prepare(const ExportCatalog& catalog) override {
    chosen_ = ChosenColumns(catalog, settings_.columns);
  }
  void Begin(const ExportCatalog& catalog, Writer& out) override {
    const char delimiter = settings_.delimiter;
    if (settings_.byte_order_mark) out.Write("\xEF\xBB\xBF");
    bool first = true;
    const auto heading = [&](std::string_view text) {
      if (!first) out.Put(delimiter);
      first = false;
      WriteCsvField(out, text, delimiter, settings_.escape_formulas);
    };
    if (!chosen_.empty()) {
      for (const TableColumn& column : chosen_) heading(column.heading);
    } else {
      for (const ExportField& field : catalog.fields) heading(field.tag);
      for (const ExportDefinition& definition : catalog.definitions) heading(definition.column);
      if (settings_.picture_column) heading(kPictureColumn);
    }
    out.Write(kLineEnd);
  }
  void Movie(const ExportMovie& movie, Writer& out) override {
    const char delimiter = settings_.delimiter;
    if (chosen_.empty()) {
      Row(out, movie, delimiter, settings_.picture_column, settings_.escape_formulas, scratch_);
      return;
    }
    if (chosen_.size() == 1) {
      // A row of one empty field would be an empty line, which readers take
      // for no row at all.
      const ExportValue value = ColumnValue(movie, chosen_[0]);
      if (value.kind == ExportValue::Kind::Null || ValueText(value, scratch_).empty()) {
        out.Write("\"\"");
        out.Write(kLineEnd);
        return;
      }
    }
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
      if (i > 0) out.Put(delimiter);
      WriteCsvValue(out, ColumnValue(movie, chosen_[i]), delimiter, settings_.escape_formulas,
                    scratch_);
    }
    out.Write(kLineEnd);
  }
  void End(const std::optional<DamagedTail>&, Writer&) override {}

 private:
  FormatSettings settings_;
  std::vector<TableColumn> chosen_;  // empty: every field
  std::string scratch_;              // a value's text, when it is made
};

}  // namespace

void WriteCsvField(Writer& out, std::string_view text, char delimiter, bool escape_formula) {
  const bool formula = escape_formula && !text.empty() &&
                       std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  // The "'" is the field's first character, quoted when it is the delimiter.
  const bool quote =
      (formula && delimiter == '\'') || HoldsAnyOf(text, {delimiter, '"', '\r', '\n'});
  if (!quote) {
    if (formula) out.Put('\'');
    out.Write(text);
    return;
  }
  WriteQuotedCsvField(out, text, formula);
}

void WriteQuotedCsvField(Writer& out, std::string_view text, bool formula_mark) {
  if (text.empty() && !formula_mark) {
    // A text not set may view no bytes at all, which the Writer must not copy.
    out.Write("\"\"");
    return;
  }
  out.Put('"');
  if (formula_mark) out.Put('\'');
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
