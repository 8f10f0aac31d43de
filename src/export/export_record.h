// What an export writes, typed and in UTF-8, independent of the output format:
// the catalog's texts and definitions once, then one record per movie. The
// export handler fills these from the catalog; a format writer turns them into
// bytes and knows nothing of catalog files.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_reader.h"
#include "catalog/field_value.h"

namespace krx {

// The heading of the column that names the written picture files.
inline constexpr std::string_view kPictureColumn = "Picture";

// A value as its type holds it, typed once from the catalog: each format
// writes it in its own way and never reads a text back.
struct ExportValue {
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Tenths, Decimal, Date, Text };

  static ExportValue Null() { return {}; }
  static ExportValue Boolean(bool value) { return {Kind::Boolean, value, 0, {}}; }
  static ExportValue Integer(std::int64_t value) { return {Kind::Integer, false, value, {}}; }
  // A rating as the catalog stores it: 75 is 7.5.
  static ExportValue Tenths(std::int32_t tenths) { return {Kind::Tenths, false, tenths, {}}; }
  // A decimal as the catalog's text gives it, in IsDecimalText's grammar,
  // kept exact, and the double nearest to it: NaN beyond a double's range.
  static ExportValue Decimal(std::string_view text, double real) {
    return {Kind::Decimal, false, std::bit_cast<std::int64_t>(real), text};
  }
  // A date as its day number (platform/calendar.h), in the years 1 to 9999.
  static ExportValue Date(std::int64_t day_number) { return {Kind::Date, false, day_number, {}}; }
  // `text` is UTF-8.
  static ExportValue Text(std::string_view text) { return {Kind::Text, false, 0, text}; }

  // A decimal's value.
  double real() const { return std::bit_cast<double>(integer); }

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;  // an integer, tenths, a day number, a decimal's double's bits
  std::string_view text;     // a text, or a decimal's digits

  // A decimal's value follows from its text (and NaN equals nothing).
  friend bool operator==(const ExportValue& a, const ExportValue& b) {
    return a.kind == b.kind && a.boolean == b.boolean && a.integer == b.integer && a.text == b.text;
  }
};

// Whether `text` is a decimal as ExportValue::Decimal holds it: an optional
// "-", digits without a leading zero, an optional "." and digits, an optional
// exponent ("E", optional sign, digits). JSON takes it as a number as it is.
bool IsDecimalText(std::string_view text);

// The value as the text formats write it: a text or a decimal as it is, a
// rating as points with one decimal ("7.5", "-0.5"), a date as yyyy-mm-dd,
// an integer in decimal, a boolean as true or false; empty when not set.
// What is made is made in `scratch`.
std::string_view ValueText(const ExportValue& value, std::string& scratch);

// The word that names a custom field type in every format: "string",
// "integer", "real", "boolean", "date", "list", "text", "url".
std::string_view FieldTypeWord(FieldType type);

struct NamedValue {
  std::string_view name;
  ExportValue value;
  // The name as a JSON string, quotes included, when it is a fixed ASCII
  // name that needs no escaping (the standard field tags); else empty.
  std::string_view quoted_name = {};
};

// A custom field definition, its texts in UTF-8. The texts view the
// definitions it was taken from (ExportDefinitions), while they last.
struct ExportDefinition {
  std::string_view tag;        // converted; two tags may convert to the same text
  std::string_view tag_bytes;  // as stored
  std::string_view key;        // distinct among the keys: the values' member names
  std::string_view column;     // distinct among all columns: the heading in tables
  std::string_view name;
  FieldType type = ftString;
  std::string_view default_value;
  std::span<const std::string> list_values;  // in stored order
  std::string_view separator;
  std::array<std::uint8_t, 4> options{};        // OptionA to OptionD
  std::array<std::uint8_t, 4> list_options{};   // ListOption1 to ListOption4
  std::array<std::string_view, 3> extra_texts;  // ExtraTextA to ExtraTextC
};

// A definition that holds its own texts.
struct OwnedDefinition {
  OwnedDefinition() = default;
  explicit OwnedDefinition(const ExportDefinition& definition);
  ExportDefinition View() const;

  std::string tag;
  std::string tag_bytes;
  std::string key;
  std::string column;
  std::string name;
  FieldType type = ftString;
  std::string default_value;
  std::vector<std::string> list_values;
  std::string separator;
  std::array<std::uint8_t, 4> options{};
  std::array<std::uint8_t, 4> list_options{};
  std::array<std::string, 3> extra_texts;
};

// The definitions of a catalog, in the registry's order, each made when it is
// asked for: a catalog may hold a million, and their texts are mostly the
// registry's own bytes. Copies share what they view.
//
// Usage:
//   for (const ExportDefinition& definition : catalog.definitions) Write(definition.key);
class ExportDefinitions {
 public:
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::size_t size() const = 0;
    virtual ExportDefinition At(std::size_t index) const = 0;
    // Every definition's key, in order.
    virtual std::span<const std::string_view> Keys() const = 0;
  };

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ExportDefinition;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ExportDefinition;

    iterator() = default;
    iterator(const Source* source, std::size_t index) : source_(source), index_(index) {}
    ExportDefinition operator*() const { return source_->At(index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    const Source* source_ = nullptr;
    std::size_t index_ = 0;
  };

  ExportDefinitions() = default;
  explicit ExportDefinitions(std::shared_ptr<const Source> source) : source_(std::move(source)) {}
  // Definitions that hold their own texts, as `definitions` gives them.
  static ExportDefinitions Owned(std::vector<OwnedDefinition> definitions);
  // A copy that holds its own texts, which outlives what this one views.
  ExportDefinitions Copy() const;

  std::size_t size() const { return source_ ? source_->size() : 0; }
  bool empty() const { return size() == 0; }
  ExportDefinition operator[](std::size_t index) const { return source_->At(index); }
  // Every definition's key, as operator[] gives it, without making the definitions.
  std::span<const std::string_view> keys() const {
    return source_ ? source_->Keys() : std::span<const std::string_view>();
  }
  iterator begin() const { return {source_.get(), 0}; }
  iterator end() const { return {source_.get(), size()}; }

 private:
  std::shared_ptr<const Source> source_;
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
  ExportDefinitions definitions;                 // in the registry's order
  // The most movies the file's size could hold, when it is known: the width
  // of the movie places in picture file names (PictureFileName).
  std::optional<std::uint64_t> max_movies;
};

struct ExportPicture {
  std::string_view name;                 // the stored picture name, in UTF-8
  std::string_view stored_name;          // as stored: what picture file names are made from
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

}  // namespace krx
