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
  std::string tag;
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

class Writer;

// Writes movies after the first one on their own, as the format writer that
// made it would write them, into any Writer: so that movies can be formatted
// on several threads and their texts joined in file order.
class MovieFormatter {
 public:
  virtual ~MovieFormatter() = default;
  virtual void Write(const ExportMovie& movie, Writer& out) = 0;
};

// One output format: Begin once, Movie for each movie in file order, End once.
// Failures of the destination are raised as krx::Error.
class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  // Whether Movie needs the picture bytes (ExportPicture::data).
  virtual bool WantsPictureData() const { return false; }
  virtual void Begin(const ExportCatalog& catalog) = 0;
  virtual void Movie(const ExportMovie& movie) = 0;
  virtual void End(const std::optional<ExportTail>& damaged_tail) = 0;
  // Hands everything written so far to the destination.
  virtual void Drain() {}
  // What the user should know about the output once End has run, one warning a text.
  virtual std::vector<std::string> Warnings() const { return {}; }
  // A formatter for the movies after those given to Movie, or null when the
  // format cannot write a movie on its own.
  virtual std::unique_ptr<MovieFormatter> MakeMovieFormatter() const { return nullptr; }
};

}  // namespace krx
