// What an export writes, typed and in UTF-8, independent of the output format:
// the catalog's texts and definitions once, then one record per movie. The
// export handler fills these from the catalog; a format writer turns them into
// bytes and knows nothing of catalog files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krx {

// The heading of the column that names the written picture files.
inline constexpr std::string_view kPictureColumn = "Picture";

struct ExportValue {
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Number, String };

  static ExportValue Null() { return {}; }
  static ExportValue Boolean(bool value) { return {Kind::Boolean, value, 0, {}}; }
  static ExportValue Integer(std::int64_t value) { return {Kind::Integer, false, value, {}}; }
  // `text` is a number in JSON's grammar (digits, ".", "E"), kept exact as text.
  static ExportValue Number(std::string_view text) { return {Kind::Number, false, 0, text}; }
  // `text` is UTF-8.
  static ExportValue String(std::string_view text) { return {Kind::String, false, 0, text}; }

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string_view text;

  friend bool operator==(const ExportValue&, const ExportValue&) = default;
};

struct NamedValue {
  std::string_view name;
  ExportValue value;
  // The name as a JSON string, quotes included, when it is a fixed ASCII
  // name that needs no escaping (the standard field tags); else empty.
  std::string_view quoted_name = {};
};

// A custom field definition, its texts in UTF-8.
struct ExportDefinition {
  std::string tag;        // converted; two tags may convert to the same text
  std::string tag_bytes;  // as stored
  std::string key;        // distinct among the keys: the values' member names
  std::string column;     // distinct among all columns: the heading in tables
  std::string name;
  std::string_view type;  // string, integer, real, boolean, date, list, text, url
  std::string default_value;
  std::vector<std::string> list_values;  // in stored order
  std::string separator;
  std::array<std::uint8_t, 4> options{};       // OptionA to OptionD
  std::array<std::uint8_t, 4> list_options{};  // ListOption1 to ListOption4
  std::array<std::string, 3> extra_texts;      // ExtraTextA to ExtraTextC
};

// A standard field as every movie gives it: its tag and the type of its values
// (Null aside).
struct ExportField {
  enum class Type : std::uint8_t { Integer, Boolean, Number, Date, String };
  std::string_view tag;
  Type type = Type::String;
};

struct ExportCatalog {
  std::string format_version;                    // "4.1"
  std::vector<ExportField> fields;               // in the order of ExportMovie::fields
  std::array<std::string, 4> texts;              // the catalog properties texts A to D
  std::array<std::string, 2> definitions_texts;  // the definitions block's texts A and B
  std::vector<ExportDefinition> definitions;     // in the registry's order
};

struct ExportPicture {
  std::string_view name;                 // the stored picture name
  std::uint64_t size = 0;                // the stored byte count
  std::optional<std::string_view> file;  // where its bytes were written, if they were
  // The stored bytes, when the format writer asked for them and the record holds them.
  std::optional<std::string_view> data;
};

struct ExportMovie {
  std::uint64_t place = 0;             // 1-based, in file order
  std::span<const NamedValue> fields;  // the standard fields under their tags
  std::span<const NamedValue> custom;  // every definition's value under its tag
  std::optional<ExportPicture> picture;
};

struct ExportTail {
  std::uint64_t offset = 0;
  std::uint64_t bytes_skipped = 0;
};

}  // namespace krx
