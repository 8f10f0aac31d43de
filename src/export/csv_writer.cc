/*
 * Writes a catalog as CSV rows: Begin puts out the optional byte-order mark and the headings,
 * Movie adds one row per call, and End adds nothing. Begin has to come first, and the delimiter
 * and picture setting must stay the same throughout, or rows would no longer match their headings.
 * Values are matched to headings by position alone, and everything but Null goes through
 * WriteCsvField for quoting.
 */
#include "export/csv_writer.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace krx {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kPictureColumn = "Picture";

// The heading of each custom field's column: its name, or its tag where the
// name is empty or would head two columns.
std::vector<std::string_view> CustomHeadings(const ExportCatalog& catalog) {
  // Skips the definition's own index so that a name does not clash with itself. The comparison is
  // exact, so "Shelf" and "shelf" do not clash, and the picture heading counts as taken even when
  // that column is off.
  const auto taken = [&](std::string_view name, std::size_t self) {
    for (const ExportField& field : catalog.fields) {
      if (field.tag == name) return true;
    }
    for (std::size_t i = 0; i < catalog.definitions.size(); ++i) {
      if (i != self && catalog.definitions[i].name == name) return true;
    }
    return name == kPictureColumn;
  };
  std::vector<std::string_view> headings;
  for (std::size_t i = 0; i < catalog.definitions.size(); ++i) {
    const ExportDefinition& definition = catalog.definitions[i];
    // Two definitions named "Shelf" with tags "F1" and "F2" are headed F1 and F2, since each finds
    // the other's name; a single "Shelf" keeps its name.
    const bool by_tag = definition.name.empty() || taken(definition.name, i);
    headings.push_back(by_tag ? std::string_view(definition.tag) : definition.name);
  }
  return headings;
}

}  // namespace

void WriteCsvField(Writer& out, std::string_view text, char delimiter) {
  bool quote = false;
  for (const char c : text) {
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out.Write(text);
    return;
  }
  out.Put('"');
  for (std::size_t from = 0;;) {
    // For a"b the loop writes a" and a second quote, then b, which gives "a""b" with the outer
    // quotes.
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

// Even true and false go through the quoting test, because the delimiter may be a letter: with "e"
// as delimiter, both words have to be quoted.
void CsvWriter::Value(const ExportValue& value) {
  switch (value.kind) {
    case ExportValue::Kind::Null:
      return;
    case ExportValue::Kind::Boolean:
      WriteCsvField(out_, value.boolean ? "true" : "false", delimiter_);
      return;
    case ExportValue::Kind::Integer: {
      // Even a 64-bit integer needs at most 20 characters with its sign, so the conversion cannot
      // run out of room. No terminator is written, hence the length computed from the end pointer.
      std::array<char, 24> digits;
      const auto end =
          std::to_chars(digits.data(), digits.data() + digits.size(), value.integer).ptr;
      // Quoted like any text, for a delimiter such as "-" or a digit.
      WriteCsvField(out_,
                    std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())),
                    delimiter_);
      return;
    }
    case ExportValue::Kind::Number:
    case ExportValue::Kind::String:
      WriteCsvField(out_, value.text, delimiter_);
      return;
  }
}

void CsvWriter::Begin(const ExportCatalog& catalog) {
  if (byte_order_mark_) out_.Write("\xEF\xBB\xBF");
  bool first = true;
  const auto heading = [&](std::string_view text) {
    if (!first) out_.Put(delimiter_);
    first = false;
    WriteCsvField(out_, text, delimiter_);
  };
  // Built-in fields, custom fields, picture: Movie writes its values in this same order.
  for (const ExportField& field : catalog.fields) heading(field.tag);
  for (const std::string_view name : CustomHeadings(catalog)) heading(name);
  if (picture_column_) heading(kPictureColumn);
  out_.Write(kLineEnd);
}

// Names are not consulted, so a value that is not set must arrive as Null; leaving it out would
// shift the rest of the row one column to the left.
void CsvWriter::Movie(const ExportMovie& movie) {
  bool first = true;
  for (const NamedValue& field : movie.fields) {
    if (!first) out_.Put(delimiter_);
    first = false;
    Value(field.value);
  }
  for (const NamedValue& custom : movie.custom) {
    if (!first) out_.Put(delimiter_);
    first = false;
    Value(custom.value);
  }
  if (picture_column_) {
    // Written with or without a picture file, so a movie without one still has an empty last
    // field.
    if (!first) out_.Put(delimiter_);
    if (movie.picture && movie.picture->file) WriteCsvField(out_, *movie.picture->file, delimiter_);
  }
  out_.Write(kLineEnd);
}

void CsvWriter::End(const std::optional<ExportTail>&) {}

}  // namespace krx
