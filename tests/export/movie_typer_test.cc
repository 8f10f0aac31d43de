#include "export/movie_typer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "recorded_export.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::RecordedValue;
using Kind = ExportValue::Kind;

// One definition of every type under its type's name: the registry keeps
// them in the order of their tags, and the records their values.
const std::vector<std::string> kTypes = {"ftBoolean", "ftDate",   "ftInteger", "ftList",
                                         "ftReal",    "ftString", "ftText",    "ftUrl"};

// What a value is typed as: its kind, its integer (tenths, a day number, 1 or
// 0 for a boolean), its text (a decimal's digits), a decimal's double.
struct Typed {
  Kind kind;
  std::int64_t integer = 0;
  std::string text = {};
  double real = 0;
};

struct Case {
  std::string label;
  std::string field;  // a standard field's tag, or a definition's type
  std::function<void(MovieRecord&)> set;
  Typed expected;
};

// Where the custom value of type `type` goes in a movie record.
void Custom(MovieRecord& movie, const std::string& type, std::string stored) {
  movie.custom_values.assign(kTypes.size(), "");
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (kTypes[i] == type) movie.custom_values[i] = std::move(stored);
  }
}

std::function<void(MovieRecord&)> Stored(const std::string& type, std::string stored) {
  return [type, stored](MovieRecord& movie) { Custom(movie, type, stored); };
}

// A text of `size` bytes ending in "é" (one byte in windows-1252), and what it converts to.
std::string EndingInE(std::size_t size) { return std::string(size - 1, 'a') + "\xe9"; }
std::string EndingInEUtf8(std::size_t size) { return std::string(size - 1, 'a') + "\xc3\xa9"; }

TEST(MovieTyperTest, TypesEveryKindOfValueOnce) {
  constexpr std::size_t kLong = 64 * 1024;  // from this size on a text has a buffer of its own
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      // Standard fields: integers, booleans, tenths, day numbers, texts, and
      // the stored marks of no value.
      {"a number", "Number", [](MovieRecord& m) { m.number = 17; }, {Kind::Integer, 17}},
      {"checked", "Checked", [](MovieRecord& m) { m.checked = 1; }, {Kind::Boolean, 1}},
      {"not checked", "Checked", [](MovieRecord& m) { m.checked = 0; }, {Kind::Boolean, 0}},
      {"a rating", "Rating", [](MovieRecord& m) { m.rating = 75; }, {Kind::Tenths, 75}},
      {"a rating of zero", "Rating", [](MovieRecord& m) { m.rating = 0; }, {Kind::Tenths, 0}},
      {"a negative rating", "Rating", [](MovieRecord& m) { m.rating = -5; }, {Kind::Tenths, -5}},
      {"no rating", "Rating", [](MovieRecord& m) { m.rating = -1; }, {Kind::Null}},
      {"no year", "Year", [](MovieRecord& m) { m.year = -1; }, {Kind::Null}},
      {"a year", "Year", [](MovieRecord& m) { m.year = 1999; }, {Kind::Integer, 1999}},
      {"a date", "Date", [](MovieRecord& m) { m.date = 45651; }, {Kind::Date, 45651}},
      {"the first day", "Date", [](MovieRecord& m) { m.date = 1; }, {Kind::Date, 1}},
      {"no date", "Date", [](MovieRecord& m) { m.date = 0; }, {Kind::Null}},
      {"31 December 9999", "Date", [](MovieRecord& m) { m.date = 2958465; }, {Kind::Date, 2958465}},
      {"past the year 9999", "Date", [](MovieRecord& m) { m.date = 2958466; }, {Kind::Null}},
      {"an ASCII text",
       "OriginalTitle",
       [](MovieRecord& m) { m.Text(Field::OriginalTitle, "Heat"); },
       {Kind::Text, 0, "Heat"}},
      {"a text converted",
       "OriginalTitle",
       [](MovieRecord& m) { m.Text(Field::OriginalTitle, "caf\xe9"); },
       {Kind::Text, 0, "caf\xc3\xa9"}},
      {"a text just short of its own buffer",
       "Description",
       [](MovieRecord& m) { m.Text(Field::Description, EndingInE(kLong - 1)); },
       {Kind::Text, 0, EndingInEUtf8(kLong - 1)}},
      {"a text at its own buffer",
       "Description",
       [](MovieRecord& m) { m.Text(Field::Description, EndingInE(kLong)); },
       {Kind::Text, 0, EndingInEUtf8(kLong)}},
      {"a text past it",
       "Description",
       [](MovieRecord& m) { m.Text(Field::Description, EndingInE(kLong + 1)); },
       {Kind::Text, 0, EndingInEUtf8(kLong + 1)}},
      // Custom values, typed by their definitions from the stored text as
      // the catalog reads it (reals with three decimals, or an exponent).
      {"no custom value", "ftInteger", Stored("ftInteger", ""), {Kind::Null}},
      {"an integer", "ftInteger", Stored("ftInteger", "-42"), {Kind::Integer, -42}},
      {"the largest integer",
       "ftInteger",
       Stored("ftInteger", "9223372036854775807"),
       {Kind::Integer, std::numeric_limits<std::int64_t>::max()}},
      {"the smallest integer",
       "ftInteger",
       Stored("ftInteger", "-9223372036854775808"),
       {Kind::Integer, std::numeric_limits<std::int64_t>::min()}},
      {"past the largest integer",
       "ftInteger",
       Stored("ftInteger", "9223372036854775808"),
       {Kind::Null}},
      {"a decimal", "ftReal", Stored("ftReal", "2.5"), {Kind::Decimal, 0, "2.5", 2.5}},
      {"a negative decimal",
       "ftReal",
       Stored("ftReal", "-0.25"),
       {Kind::Decimal, 0, "-0.25", -0.25}},
      {"a decimal past a double's range",
       "ftReal",
       Stored("ftReal", "1" + std::string(400, '0')),
       {Kind::Decimal, 0, "1E400", nan}},
      {"true", "ftBoolean", Stored("ftBoolean", "True"), {Kind::Boolean, 1}},
      {"zero is false", "ftBoolean", Stored("ftBoolean", "0"), {Kind::Boolean, 0}},
      {"false", "ftBoolean", Stored("ftBoolean", "False"), {Kind::Boolean, 0}},
      {"a custom date", "ftDate", Stored("ftDate", "12/25/2024"), {Kind::Date, 45651}},
      {"no date in the text", "ftDate", Stored("ftDate", "soon"), {Kind::Null}},
      {"a list value", "ftList", Stored("ftList", "DVD"), {Kind::Text, 0, "DVD"}},
      {"a string converted",
       "ftString",
       Stored("ftString", "na\xefve"),
       {Kind::Text, 0, "na\xc3\xafve"}},
      {"a text value", "ftText", Stored("ftText", "a\r\nb"), {Kind::Text, 0, "a\r\nb"}},
      {"a URL", "ftUrl", Stored("ftUrl", "http://x/"), {Kind::Text, 0, "http://x/"}},
  };
  std::vector<DefinitionRecord> definitions;
  for (const std::string& type : kTypes) {
    DefinitionRecord& d = definitions.emplace_back();
    d.tag = type;
    d.type_name = type;
  }
  CatalogBuilder builder(41);
  builder.Properties().Definitions(definitions);
  for (const Case& c : cases) {
    MovieRecord movie;
    movie.custom_values.assign(kTypes.size(), "");
    c.set(movie);
    builder.Movie(movie);
  }
  fixture::RecordingSink recorded;
  fixture::ExportTo(builder.Bytes(), recorded);
  ASSERT_EQ(recorded.movies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const fixture::RecordedMovie& movie = recorded.movies[i];
    const RecordedValue* value = nullptr;
    for (const auto* values : {&movie.fields, &movie.custom}) {
      for (const auto& [name, v] : *values) {
        if (name == c.field) value = &v;
      }
    }
    ASSERT_NE(value, nullptr) << c.label;
    EXPECT_EQ(value->kind, c.expected.kind) << c.label;
    if (c.expected.kind == Kind::Boolean) {
      EXPECT_EQ(value->boolean, c.expected.integer == 1) << c.label;
    } else if (c.expected.kind != Kind::Decimal) {
      EXPECT_EQ(value->integer, c.expected.integer) << c.label;
    }
    if (c.expected.kind == Kind::Text || c.expected.kind == Kind::Decimal) {
      EXPECT_EQ(value->text, c.expected.text) << c.label;
    }
    if (c.expected.kind == Kind::Decimal) {
      if (std::isnan(c.expected.real)) {
        EXPECT_TRUE(std::isnan(value->real)) << c.label;
      } else {
        EXPECT_EQ(value->real, c.expected.real) << c.label;
      }
    }
  }
}

}  // namespace
}  // namespace krx
