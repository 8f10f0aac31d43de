/*
 * Checks the text replacement and the streamed CSV export against expected texts, all in memory.
 * Test catalogs are built as bytes, and StreamCsv sends those through the stream reader into a
 * CsvExport handler whose output collects in a string. The small tests compare that string with
 * rows spelled out here. The last test loads the same bytes as a whole catalog, applies its own
 * replacement to the field texts, and requires the streamed text to be identical.
 */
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
  // In "aab" the match starts at the second a, after a partial match at the first. A rescan would
  // shrink the "aaaa" result further, and in the "abab" case it would find its own output without
  // end. Texts with zero bytes carry an explicit length, as a C string would stop at the first
  // zero.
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
  // As the program reads: ahead of the parsing, on a thread of its own.
  MemorySource source(bytes);
  Stream stream(source, /*read_ahead=*/true);
  TMovieList catalog(locale);
  std::string csv;
  StringWriter out(csv);
  CsvExport handler(out, settings);
  ReadCatalogBlocks(stream, ReadFormatVersion(stream),
                    {catalog.Properties(), catalog.CustomFieldsProperties()}, handler);
  // Has to come before the return: the caller gets the string, so text still held by the writer
  // would be missing from it.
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

// Rating 75 is written as 7.5 and year -1 as an empty field, while year 0 in the second movie is
// written as 0. No line break follows the last row.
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
  // Each turn cuts off the text before the next separator, so two separators in a row give an
  // empty value. What follows the last separator is added after the loop, making 32 values from 31
  // separators.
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
  // Settings are listed as separator, its substitute, line-break substitute; {} stands for ";",
  // "," and a space. The result is as if the separator were replaced first: with CR LF as its
  // substitute, "a;b" becomes "a", CR LF, "b" and then "a+b", whereas the ";" in "-;-" arrives
  // after that step and stays.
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
      // Past 64 bytes values are searched another way; both substitutions run in
      // one pass for a one-byte separator, in two for the others.
      {"long, one pass",
       std::string(70, 'x') + "a;b\r\nc\rd\n;",
       {},
       std::string(70, 'x') + "a,b c\rd\n,"},
      {"long, a line break alone",
       std::string(70, 'x') + "a\r\nb",
       {},
       std::string(70, 'x') + "a b"},
      {"long, two passes",
       std::string(70, 'x') + "aab\r\nab",
       {"ab", "#", " "},
       std::string(70, 'x') + "a# #"},
      {"long, substitute holds CR LF",
       std::string(70, 'x') + ";\r\n;",
       {";", "\r\n", "+"},
       std::string(70, 'x') + "+++"},
  };
  for (const Case& c : cases) {
    fixture::MovieRecord movie;
    movie.Text(Field::Comments, c.value);
    const std::string csv = Export({movie}, c.settings);
    std::string expected_row;
    for (int id = 0; id < kFieldCount; ++id) {
      // Between fields the separator goes in as it is. Comments alone differs from kDefaults,
      // which holds as long as no case uses a separator found in the default texts, such as "0".
      if (id > 0) expected_row += c.settings.separator;
      expected_row += static_cast<Field>(id) == Field::Comments ? c.written : kDefaults[id];
    }
    const std::size_t row_start = csv.find("\r\n");
    ASSERT_NE(row_start, std::string::npos) << c.label;
    EXPECT_EQ(csv.substr(row_start + 2), expected_row) << c.label;
  }
}

// Every occurrence of `pattern` replaced, leftmost first, never rescanned:
// written here independently of the export's own replacement.
std::string Substituted(std::string text, const std::string& pattern, const std::string& with) {
  std::string out;
  std::size_t from = 0;
  // The search resumes behind the match in the input: "aaaa" with "aa" to "a" matches at 0 and 2
  // and gives "aa". The pattern must not be empty, or from would stay put and the loop would not
  // end.
  for (std::size_t at; (at = text.find(pattern, from)) != std::string::npos;
       from = at + pattern.size()) {
    out += text.substr(from, at - from) + with;
  }
  return out + text.substr(from);
}

// A catalog in which every kind of field holds values whose texts contain
// digits, signs, decimal and date separators and line breaks.
std::string EveryFieldKindCatalog(int copies = 1) {
  fixture::CatalogBuilder builder(41);
  fixture::DefinitionRecord score;
  score.tag = "Score";
  score.type_name = "ftInteger";
  fixture::DefinitionRecord note;
  note.tag = "Note";
  builder.Properties("texts").Definitions({score, note});
  const std::int32_t integers[] = {201, -1, 0, 1912, -2147483647 - 1, 2147483647, 90, -12};
  const std::int32_t ratings[] = {75, -1, 100, -2, 0, 1, 99, 12};
  const std::int32_t dates[] = {36526, 0, 1, 2958465, -5, 44927, 40000, 12};
  for (int n = 0; n < 8 * copies; ++n) {
    // Each integer field reads the table from another offset, so within eight movies every such
    // field takes all eight values. For i = 1 the number is -1, the year 0, the length 1912 and
    // the video bitrate the lowest 32-bit value.
    const int i = n % 8;
    fixture::MovieRecord movie;
    movie.number = integers[i];
    movie.year = integers[(i + 1) % 8];
    movie.length = integers[(i + 2) % 8];
    movie.video_bitrate = integers[(i + 3) % 8];
    movie.audio_bitrate = integers[(i + 4) % 8];
    movie.disks = integers[(i + 5) % 8];
    movie.color_tag = integers[(i + 6) % 8];
    movie.rating = ratings[i];
    movie.date = dates[i];
    movie.checked = static_cast<std::uint8_t>(i % 3);
    // The title grows by 0 to 96 letters, which varies the record lengths; as 97 and 8 share no
    // factor, the pattern repeats after 776 movies. The digit 1 in Size is a literal of its own
    // because it would otherwise join the octal escape before it.
    movie
        .Text(Field::OriginalTitle, "Title " + std::to_string(i) + " 1/9.5,-12" +
                                        std::string(static_cast<std::size_t>(n % 97), 't'))
        .Text(Field::Description, "line 1\r\nline 2\r\n;.5/9-")
        .Text(Field::Size, std::string("0\0"
                                       "1",
                                       3));
    movie.custom_values = {"Note 12", std::to_string(integers[i])};
    builder.Movie(movie);
  }
  return builder.Bytes();
}

TEST(CsvExportTest, EachRowIsTheFieldTextsWithTheSubstitutionsApplied) {
  // Enough movies that records straddle the chunks read ahead.
  const std::string bytes = EveryFieldKindCatalog(400);
  ASSERT_GT(bytes.size(), 3u * 128 * 1024);
  Locale day_month_year = Locale::Fallback(2026);
  day_month_year.settings = {",", ".", "dd.mm.yyyy"};
  const Locale* locales[] = {&TestLocale(), &day_month_year};
  // Chosen to occur inside the field texts: digits, signs, date and decimal marks, the "Tr" of
  // "True", and "1/9.5" from the titles. With CR LF as separator the breaks in Description become
  // <s>, and nothing is left for <n>.
  const std::string separators[] = {";",  "1",  "0",  "9",  "-",    ".", "/",    ",",
                                    "12", "/9", ".5", "Tr", "\r\n", " ", "1/9.5"};
  for (const Locale* locale : locales) {
    const auto catalog = fixture::LoadCatalog(bytes, *locale);
    ASSERT_EQ(catalog->Count(), 3200u);
    for (const std::string& separator : separators) {
      // Neither substitute contains a listed separator or a line break, so the second replacement
      // cannot alter what the first put in.
      const CsvSettings settings{separator, "<s>", "<n>"};
      std::string expected;
      for (int id = 0; id < kFieldCount; ++id) {
        // Titles are expected unreplaced: with separator "Tr" the column Translated Title still
        // starts with these letters.
        expected += (id > 0 ? separator : "") + std::string(kFields[id].title);
      }
      for (std::size_t i = 0; i < catalog->Count(); ++i) {
        const TMovie& movie = *catalog->GetItem(static_cast<std::int64_t>(i));
        expected += "\r\n";
        for (int id = 0; id < kFieldCount; ++id) {
          const std::string text = movie.GetFieldValue(static_cast<std::uint8_t>(id));
          expected += (id > 0 ? separator : "") +
                      Substituted(Substituted(text, separator, "<s>"), "\r\n", "<n>");
        }
      }
      EXPECT_EQ(StreamCsv(bytes, settings, *locale), expected)
          << "separator \"" << separator << "\", decimal " << locale->settings.decimal_separator;
    }
  }
}
}  // namespace
}  // namespace krx
