#include "converter/csv_export.h"

#include <gtest/gtest.h>

#include "catalog_builder.h"
#include "platform/byte_source.h"
#include "platform/writer.h"
#include "test_catalog.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::TestLocale;

std::string Replace(std::string_view text, std::string_view pattern, std::string_view with) {
  std::string out;
  ReplaceAll(text, pattern, with, [&](std::string_view piece) { out.append(piece); });
  return out;
}

TEST(ReplaceAllTest, LeftmostNonOverlappingAndNeverRescanned) {
  struct Case {
    std::string text, pattern, with, expected;
  };
  const Case cases[] = {
      {"a;b", ";", ",", "a,b"},
      {"aab", "ab", "#", "a#"},
      {"aaaa", "aa", "a", "aa"},
      {"abab", "ab", "abab", "abababab"},
      {"X", "x", "-", "X"},
      {";;", ";", ";", ";;"},
      {"", ";", ",", ""},
      {"none", ";", ",", "none"},
      {std::string("a\0;b\0;", 6), ";", ",", std::string("a\0,b\0,", 6)},
      {std::string("\0\0\0", 3), std::string("\0", 1), "z", "zzz"},
      {"end;", ";", "<>", "end<>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Replace(c.text, c.pattern, c.with), c.expected) << c.text << " / " << c.pattern;
  }
}

// The CSV text that the export writes while the catalog is read.
std::string StreamCsv(const std::string& bytes, const CsvSettings& settings,
                      const Locale& locale = TestLocale()) {
  MemorySource source(bytes);
  TMovieList catalog(locale);
  std::string csv;
  StringWriter out(csv);
  CsvExport handler(out, settings);
  ReadCatalog(source, {catalog.Properties(), catalog.CustomFieldsProperties()}, handler);
  out.Flush();
  return csv;
}

// The CSV text of a catalog with the given movies.
std::string Export(const std::vector<fixture::MovieRecord>& movies, const CsvSettings& settings) {
  fixture::CatalogBuilder builder(35);
  builder.Properties();
  for (const auto& movie : movies) builder.Movie(movie);
  return StreamCsv(builder.Bytes(), settings);
}

constexpr std::string_view kHeader =
    "Number;Checked;Media Label;Media Type;Source;Date;Borrower;Rating;Original Title;"
    "Translated Title;Formatted Title;Director;Producer;Country;Category;Year;Length;Actors;"
    "URL;Description;Comments;Video Format;Video Bitrate;Audio Format;Audio Bitrate;"
    "Resolution;Framerate;Languages;Subtitles;Size;Disks;ColorTag";

TEST(CsvExportTest, EmptyCatalogIsTheHeaderRowAlone) {
  const std::string csv = Export({}, CsvSettings{});
  EXPECT_EQ(csv, kHeader);
  EXPECT_EQ(csv.size(), 307u);
}

TEST(CsvExportTest, EachMovieRowFollowsALineBreak) {
  fixture::MovieRecord a;
  a.number = 1;
  a.rating = 75;
  a.year = -1;
  a.checked = 1;
  a.Text(Field::OriginalTitle, "Alien").Text(Field::Size, "700 MB");
  fixture::MovieRecord b;
  b.number = 2;
  const std::string csv = Export({a, b}, CsvSettings{});
  EXPECT_EQ(csv, std::string(kHeader) +
                     "\r\n1;True;;;;;;7.5;Alien;;;;;;;;0;;;;;;0;;0;;;;;700 MB;0;0"
                     "\r\n2;False;;;;;;0.0;;;;;;;;0;0;;;;;;0;;0;;;;;;0;0");
}

// What each field of a record of zeros and empty texts renders as.
const std::vector<std::string> kDefaults = [] {
  std::vector<std::string> values;
  std::string_view row = "0;False;;;;;;0.0;;;;;;;;0;0;;;;;;0;;0;;;;;;0;0";
  for (std::size_t at; (at = row.find(';')) != std::string_view::npos; row.remove_prefix(at + 1)) {
    values.emplace_back(row.substr(0, at));
  }
  values.emplace_back(row);
  return values;
}();

TEST(CsvExportTest, SubstitutionsInsideValues) {
  ASSERT_EQ(kDefaults.size(), static_cast<std::size_t>(kFieldCount));
  struct Case {
    const char* label;
    std::string value;
    CsvSettings settings;
    std::string written;
  };
  const Case cases[] = {
      {"separator", "a;b", {}, "a,b"},
      {"line break", "one\r\ntwo", {}, "one two"},
      {"lone LF and LF CR stay", "a\nb\n\rc", {}, "a\nb\n\rc"},
      {"CR CR LF", "a\r\r\nb", {}, "a\r b"},
      {"two-byte separator", "aab", {"ab", "#", " "}, "a#"},
      {"case differs", "X", {"x", "-", " "}, "X"},
      {"substitute equals separator", "a;b", {";", ";", " "}, "a;b"},
      {"line-break substitute holds the separator", "a\r\nb;c", {";", ",", "-;-"}, "a-;-b,c"},
      {"separator substitute holds CR LF", "a;b", {";", "\r\n", "+"}, "a+b"},
      {"zero byte is ordinary", std::string("a\0;b\r\n", 6), {}, std::string("a\0,b ", 5)},
  };
  for (const Case& c : cases) {
    fixture::MovieRecord movie;
    movie.Text(Field::Comments, c.value);
    const std::string csv = Export({movie}, c.settings);
    std::string expected_row;
    for (int id = 0; id < kFieldCount; ++id) {
      if (id > 0) expected_row += c.settings.separator;
      expected_row += static_cast<Field>(id) == Field::Comments ? c.written : kDefaults[id];
    }
    const std::size_t row_start = csv.find("\r\n");
    ASSERT_NE(row_start, std::string::npos) << c.label;
    EXPECT_EQ(csv.substr(row_start + 2), expected_row) << c.label;
  }
}

}  // namespace
}  // namespace krx
