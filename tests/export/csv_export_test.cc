// The CSV export: quoting, the columns, the values as text, and the file read
// back by Python's csv module into exactly the values written.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/csv_format.h"
#include "export/format.h"
#include "export/options.h"
#include "export_fixture.h"
#include "recorded_export.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::TempDir;
using Rows = std::vector<std::vector<std::string>>;

const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";

TEST(CsvFormatTest, QuotesAFieldExactlyWhenItMustAndDoublesInnerQuotes) {
  struct Case {
    std::string_view text;
    char delimiter;
    std::string_view written;
  };
  const Case cases[] = {
      {"", ',', ""},
      {"plain text", ',', "plain text"},
      {"a,b", ',', "\"a,b\""},
      {"a,b", ';', "a,b"},
      {"a;b", ';', "\"a;b\""},
      {"a\tb", '\t', "\"a\tb\""},
      {"\"at the start", ',', "\"\"\"at the start\""},
      {"in \"the\" middle\"", ',', "\"in \"\"the\"\" middle\"\"\""},
      {"\"", ',', "\"\"\"\""},
      {"line\nbreak", ',', "\"line\nbreak\""},
      {"line\r\nbreak", ',', "\"line\r\nbreak\""},
      {"lone\rcr", ',', "\"lone\rcr\""},
      {"caf\xc3\xa9 \xe2\x82\xac", ',', "caf\xc3\xa9 \xe2\x82\xac"},
      {"-1", '-', "\"-1\""},
      {"'single' and spaces ", ',', "'single' and spaces "},
  };
  for (const Case& c : cases) {
    std::string written;
    {
      StringWriter out(written);
      WriteCsvField(out, c.text, c.delimiter);
    }
    EXPECT_EQ(written, c.written) << c.text;
  }
}

// Fields are looked at eight bytes at a time: a byte that makes the field
// quoted is seen at every place of every length around a word and two, in
// fields that end in characters of two and three bytes of UTF-8.
TEST(CsvFormatTest, QuotesAFieldWhateverThePlaceOfTheByteThatNeedsIt) {
  for (std::size_t size = 6; size <= 18; ++size) {
    for (const std::string_view ending : {"a", "\xc3\xa9", "\xe2\x82\xac"}) {
      const std::string plain = std::string(size - ending.size(), 'a') + std::string(ending);
      for (const char delimiter : {',', '\t'}) {
        std::string written;
        {
          StringWriter out(written);
          WriteCsvField(out, plain, delimiter);
        }
        EXPECT_EQ(written, plain) << size;
        for (std::size_t at = 0; at < size - ending.size(); ++at) {
          for (const char special : {delimiter, '"', '\r', '\n'}) {
            std::string text = plain;
            text[at] = special;
            std::string expected = "\"";
            for (const char c : text)
              expected += c == '"' ? std::string("\"\"") : std::string(1, c);
            expected += '"';
            written.clear();
            {
              StringWriter out(written);
              WriteCsvField(out, text, delimiter);
            }
            EXPECT_EQ(written, expected)
                << size << " bytes, " << static_cast<int>(special) << " at " << at;
          }
        }
      }
    }
  }
}

// With the escape, a text that opens as a formula opens with "'" instead, inside
// the quotes where it needs them, and quoted where "'" is the delimiter.
TEST(CsvFormatTest, TextsThatOpenAsFormulasOpenWithAQuoteMarkWhenEscaped) {
  struct Case {
    std::string_view text;
    char delimiter;
    std::string_view written;
  };
  const Case cases[] = {
      {"=1+1", ',', "'=1+1"},
      {"+1", ',', "'+1"},
      {"-1", ',', "'-1"},
      {"@SUM(A1)", ',', "'@SUM(A1)"},
      {"\tx", ',', "'\tx"},
      {"\rx", ',', "\"'\rx\""},
      {"=a,b", ',', "\"'=a,b\""},
      {"=HYPERLINK(\"x\")", ',', "\"'=HYPERLINK(\"\"x\"\")\""},
      {"-1", '-', "\"'-1\""},
      {"=1", '\'', "\"'=1\""},
      {"a=1", '\'', "a=1"},
      {"a=1", ',', "a=1"},
      {" =1", ',', " =1"},
      {"'=1", ',', "'=1"},
      {"", ',', ""},
  };
  for (const Case& c : cases) {
    std::string written;
    {
      StringWriter out(written);
      WriteCsvField(out, c.text, c.delimiter, /*escape_formula=*/true);
    }
    EXPECT_EQ(written, c.written) << c.text;
  }
}

// Reads `path` with Python's csv module.
Rows ReadWithPython(const std::string& path, char delimiter) {
  const auto result = fixture::RunProcess(
      KRX_PYTHON3, {KRX_SOURCE_DIR "/tests/export/read_csv.py", path, std::string(1, delimiter)});
  EXPECT_EQ(result.status, 0) << result.err;
  rapidjson::Document document;
  document.Parse(result.out.data(), result.out.size());
  Rows rows;
  if (document.HasParseError() || !document.IsArray()) {
    ADD_FAILURE() << "not a JSON array: " << result.out;
    return rows;
  }
  for (const auto& row : document.GetArray()) {
    std::vector<std::string>& cells = rows.emplace_back();
    for (const auto& cell : row.GetArray())
      cells.emplace_back(cell.GetString(), cell.GetStringLength());
  }
  return rows;
}

std::string AsText(const fixture::RecordedValue& value) {
  switch (value.kind) {
    case ExportValue::Kind::Null:
      return "";
    case ExportValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case ExportValue::Kind::Integer:
      return std::to_string(value.integer);
    default:
      return value.text;
  }
}

// Texts that CSV must carry through quoting, line ends and encodings.
const std::vector<std::string> kAwkward = {
    "",
    "\"quoted at the start",
    "a,b;c\td|e",
    "cr\rlf\ncrlf\r\n",
    "\r",
    "\n",
    "\r\n\r\n",
    "\"",
    "end with quote\"",
    "\xe9t\xe9 \x80 \x93",
    std::string("a\0b", 3),
    " padded ",
    "=1+1",
    "007",
    "\"\"",
    "-1.5,2.5-",
};

TEST(CsvFormatTest, ReadsBackAsTheValuesWritten) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  std::vector<DefinitionRecord> definitions(4);
  const char* types[] = {"ftString", "FTTEXT", "FTINTEGER", "FTBOOLEAN"};
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    definitions[i].tag = std::string(1, static_cast<char>('A' + i));
    definitions[i].name = "Name \"" + std::to_string(i) + "\", \xe9";
    definitions[i].type_name = types[i];
  }
  CatalogBuilder builder(41);
  builder.Properties().Definitions(definitions);
  for (std::size_t i = 0; i < kAwkward.size(); ++i) {
    MovieRecord movie;
    movie.number = static_cast<std::int32_t>(i) - 3;
    movie.rating = static_cast<std::int32_t>(i) * 7 - 20;
    movie.year = i % 2 == 0 ? -1 : 1990;
    movie.date = static_cast<std::int32_t>(i) * 1000;
    movie.checked = static_cast<std::uint8_t>(i % 2);
    const std::string& text = kAwkward[i];
    const std::string& other = kAwkward[kAwkward.size() - 1 - i];
    movie.Text(Field::OriginalTitle, text).Text(Field::Description, other + text);
    movie.Text(Field::Comments, text + other).Text(Field::MediaLabel, other);
    movie.custom_values = {text, other, std::to_string(i), i % 2 == 0 ? "True" : ""};
    builder.Movie(movie);
  }
  const std::string bytes = builder.Bytes();
  fixture::RecordingSink recorded;
  fixture::ExportTo(bytes, recorded);
  ASSERT_EQ(recorded.movies.size(), kAwkward.size());

  TempDir dir;
  for (const char delimiter : {',', ';', '\t', '|', 'a', '-', '1'}) {
    const std::string path = dir / "out.csv";
    std::string csv;
    {
      StringWriter out(csv);
      FormatSettings settings;
      settings.delimiter = delimiter;
      fixture::ExportTo(bytes, *FindFormat("csv"), settings, {}, fixture::TestLocale(), &out);
      out.Flush();
    }
    fixture::WriteFile(path, csv);
    Rows expected;
    std::vector<std::string>& header = expected.emplace_back();
    for (const ExportField& field : recorded.catalog.fields) header.emplace_back(field.tag);
    for (const ExportDefinition& definition : recorded.catalog.definitions) {
      header.emplace_back(definition.name);
    }
    for (const fixture::RecordedMovie& movie : recorded.movies) {
      std::vector<std::string>& row = expected.emplace_back();
      for (const auto& [name, value] : movie.fields) row.push_back(AsText(value));
      for (const auto& [name, value] : movie.custom) row.push_back(AsText(value));
    }
    const Rows rows = ReadWithPython(path, delimiter);
    ASSERT_EQ(rows.size(), expected.size()) << "delimiter " << delimiter;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(rows[i] == expected[i]) << "delimiter " << delimiter << ", row " << i;
    }
    // Every record ends in CR LF, the last one too.
    EXPECT_TRUE(csv.ends_with("\r\n"));
    // The command line formats the rows on several threads, to the same bytes.
    const std::string catalog = dir / "in.krx";
    fixture::WriteFile(catalog, bytes);
    const auto result =
        fixture::RunKrxExport({catalog, "-f", "csv", "--delimiter", std::string(1, delimiter),
                               "--overwrite", "-o", path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fixture::ReadFile(path) == csv) << "delimiter " << delimiter;
  }
}

// LibreOffice runs a formula in a CSV (a link that sends other cells away
// included); with --escape-formulas it shows every text as written, "'"
// first, headings included, and numbers stay numbers.
TEST(CsvFormatTest, LibreOfficeRunsNoEscapedFormula) {
  if (std::string_view(KRX_SOFFICE).empty()) {
    GTEST_SKIP() << "LibreOffice not found (Debian libreoffice-calc-nogui)";
  }
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  const std::vector<std::string> texts = {
      "=1+1",    "=HYPERLINK(\"http://x.invalid/?\"&B2,\"click\")",
      "+1",      "-1",
      "@SUM(1)", "\t=1",
      "plain",   "a=1"};
  DefinitionRecord definition;
  definition.tag = "=2+2";
  CatalogBuilder builder(41);
  builder.Properties().Definitions({definition});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    MovieRecord movie;
    movie.number = -1 - static_cast<std::int32_t>(i);
    movie.Text(Field::OriginalTitle, texts[i]);
    movie.custom_values = {texts[i]};
    builder.Movie(movie);
  }
  TempDir dir;
  fixture::WriteFile(dir / "formulas.krx", builder.Bytes());
  const auto run = fixture::RunKrxExport(
      {dir / "formulas.krx", "-o", dir / "formulas.csv", "--escape-formulas", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto converted =
      fixture::RunProcess(KRX_SOFFICE,
                          {"-env:UserInstallation=file://" + (dir / "profile"), "--headless",
                           "--infilter=CSV:44,34,76,1", "--convert-to",
                           "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true", "--outdir",
                           dir / "shown", dir / "formulas.csv"},
                          {"LC_ALL=C.UTF-8", "HOME=" + dir / "home"});
  ASSERT_EQ(converted.status, 0) << converted.err;
  const Rows rows = ReadWithPython(dir / "shown/formulas.csv", ',');
  ASSERT_EQ(rows.size(), texts.size() + 1);
  const auto column = [&](std::string_view heading) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), heading) -
                                    rows[0].begin());
  };
  const std::size_t title = column("OriginalTitle");
  const std::size_t custom = column("'=2+2");
  const std::size_t number = column("Number");
  ASSERT_LT(custom, rows[0].size()) << "the heading shown as written";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const bool formula = std::string_view("=+-@\t").find(texts[i][0]) != std::string_view::npos;
    const std::string shown = (formula ? "'" : "") + texts[i];
    EXPECT_EQ(rows[i + 1][title], shown);
    EXPECT_EQ(rows[i + 1][custom], shown);
    EXPECT_EQ(rows[i + 1][number], std::to_string(-1 - static_cast<int>(i)));
  }
}

TEST(CsvFormatTest, WritesValuesAsTheJsonTypesThem) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  std::vector<DefinitionRecord> definitions(3);
  const char* types[][2] = {{"B", "FTBOOLEAN"}, {"D", "FTDATE"}, {"R", "FTREAL"}};
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    definitions[i].tag = types[i][0];
    definitions[i].type_name = types[i][1];
  }
  struct Row {
    std::string_view label;
    MovieRecord movie;
    std::map<std::string, std::string> cells;
  };
  std::vector<Row> rows = {
      {"not set is empty",
       [] {
         MovieRecord m;
         m.rating = m.year = m.length = m.disks = -1;
         m.custom_values = {"", "x", "y"};
         return m;
       }(),
       {{"Rating", ""},
        {"Year", ""},
        {"Length", ""},
        {"Disks", ""},
        {"Date", ""},
        {"Checked", "false"},
        {"B", ""},
        {"D", ""},
        {"R", ""}}},
      {"a stored false is false",
       [] {
         MovieRecord m;
         m.custom_values = {"False", "", ""};
         return m;
       }(),
       {{"B", "false"}}},
      {"typed values",
       [] {
         MovieRecord m;
         m.rating = 75;
         m.year = 2001;
         m.number = -7;
         m.date = 36526;
         m.checked = 1;
         m.custom_values = {"True", "3/14/05", "2.5"};
         return m;
       }(),
       {{"Rating", "7.5"},
        {"Year", "2001"},
        {"Number", "-7"},
        {"Date", "2000-01-01"},
        {"Checked", "true"},
        {"B", "true"},
        {"D", "2005-03-14"},
        {"R", "2.5"}}},
      {"ten points",
       [] {
         MovieRecord m;
         m.rating = 100;
         return m;
       }(),
       {{"Rating", "10.0"}}},
      {"a negative rating",
       [] {
         MovieRecord m;
         m.rating = -2;
         return m;
       }(),
       {{"Rating", "-0.2"}}},
  };
  TempDir dir;
  for (Row& row : rows) {
    if (row.movie.custom_values.empty()) row.movie.custom_values = {"", "", ""};
    const std::string catalog = dir / "in.krx";
    const std::string path = dir / (std::string(row.label) + ".csv");
    fixture::WriteFile(
        catalog, CatalogBuilder(41).Properties().Definitions(definitions).Movie(row.movie).Bytes());
    const auto result = fixture::RunKrxExport({catalog, "-f", "csv", "-o", path});
    ASSERT_EQ(result.status, 0) << result.err;
    const Rows read = ReadWithPython(path, ',');
    ASSERT_EQ(read.size(), 2u) << row.label;
    for (const auto& [column, text] : row.cells) {
      const auto at = std::find(read[0].begin(), read[0].end(), column);
      ASSERT_NE(at, read[0].end()) << column;
      EXPECT_EQ(read[1][static_cast<std::size_t>(at - read[0].begin())], text)
          << row.label << ": " << column;
    }
  }
}

TEST(CsvFormatTest, HeaderNamesEachColumnOnce) {
  std::vector<DefinitionRecord> definitions(5);
  const char* names[][2] = {
      {"T1", "Same"}, {"T2", "Same"}, {"T3", "Year"}, {"T4", ""}, {"T5", "Price \xe9"}};
  // A second field named Same takes its tag; one named like a standard column
  // too; one without a name is headed by its tag.
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    definitions[i].tag = names[i][0];
    definitions[i].name = names[i][1];
  }
  TempDir dir;
  const std::string catalog = dir / "in.krx";
  fixture::WriteFile(catalog, CatalogBuilder(41).Properties().Definitions(definitions).Bytes());
  const std::string path = dir / "out.csv";
  const auto result = fixture::RunKrxExport(
      {catalog, "-f", "csv", "--bom", "--delimiter", "\\t", "--pictures", dir / "p", "-o", path});
  ASSERT_EQ(result.status, 0) << result.err;
  std::string header;
  for (const FieldInfo& info : kFields) {
    if (info.id != Field::FormattedTitle) header += std::string(info.tag) + "\t";
  }
  header += "Same\tT2\tT3\tT4\tPrice \xc3\xa9\tPicture\r\n";
  EXPECT_EQ(fixture::ReadFile(path), "\xEF\xBB\xBF" + header);
}

TEST(CsvFormatTest, PictureColumnNamesTheWrittenFiles) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  const std::string path = dir / "out.csv";
  const auto result =
      fixture::RunKrxExport({kSample, "-f", "csv", "--pictures", dir / "p", "-o", path});
  ASSERT_EQ(result.status, 0) << result.err;
  const Rows rows = ReadWithPython(path, ',');
  ASSERT_GT(rows.size(), 1u);
  ASSERT_EQ(rows[0].back(), "Picture");
  std::size_t files = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::string& file = rows[i].back();
    if (file.empty()) continue;
    ++files;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / file)) << file;
  }
  EXPECT_EQ(files, static_cast<std::size_t>(
                       std::distance(std::filesystem::directory_iterator(dir.path() / "p"), {})));
  EXPECT_GT(files, 0u);
}

TEST(CsvFormatTest, FormatOptionsAreCheckedOnTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{kSample, "--delimiter", ";"}, "--delimiter is an option of --format csv"},
      {{kSample, "-f", "jsonl", "--bom"}, "--bom is an option of --format csv"},
      {{kSample, "-f", "csv", "--delimiter", ";;"},
       "--delimiter needs one ASCII character other than a double quote, CR or LF"},
      {{kSample, "-f", "csv", "--delimiter", "\""},
       "--delimiter needs one ASCII character other than a double quote, CR or LF"},
      {{kSample, "-f", "csv", "--delimiter", "\n"},
       "--delimiter needs one ASCII character other than a double quote, CR or LF"},
      {{kSample, "-f", "csv", "--delimiter", "\xc2\xa7"},
       "--delimiter needs one ASCII character other than a double quote, CR or LF"},
      {{kSample, "-f", "csv", "--no-picture-data"},
       "--no-picture-data is an option of --format sqlite"},
      {{kSample, "-f", "csv", "--info"}, "--info writes its summary as text or JSON only"},
      {{kSample, "-f", "csv", "--delimiter", ";", "--delimiter", ","},
       "--delimiter is given more than once"},
  };
  for (const Case& c : cases) {
    const auto result = fixture::RunKrxExport(c.arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.err,
              "krxexport: " + c.message + "\nTry 'krxexport --help' for the options.\n");
  }
  // Without --format, the output file's extension chooses one.
  const std::pair<std::vector<std::string>, std::string_view> named[] = {
      {{"-o", "out.CSV"}, "csv"},
      {{"-o", "a.b/out.jsonl"}, "jsonl"},
      {{"-o", "out.db"}, "sqlite"},
      {{"-o", "out.sqlite3"}, "sqlite"},
      {{"-o", "out.XLSX"}, "xlsx"},
      {{"-o", "out.json"}, "json"},
      {{"-o", "out.csv/x"}, "json"},
      {{"-o", "out"}, "json"},
      {{"-o", "OUT.CSV"}, "csv"},
      {{"-o", "out.txt", "-f", "CSV"}, "csv"},
      {{"-o", "out.csv", "-f", "json"}, "json"},
      {{"-o", "out.csv", "--info"}, "json"},
  };
  for (const auto& [arguments, format] : named) {
    std::vector<std::string> all = arguments;
    all.push_back(kSample);
    const auto parsed = ParseCommandLine(all);
    // A format this build lacks (no library found): a usage error, and the help says so.
    if (!FindFormat(format)->available) {
      ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << all[1];
      EXPECT_EQ(std::get<UsageError>(parsed).message,
                "this build has no " + std::string(format) + " format; choose another with -f");
      EXPECT_NE(HelpText().find("This build has no " + std::string(format) + " format"),
                std::string_view::npos)
          << format;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ExportOptions>(parsed)) << all[1];
    EXPECT_EQ(std::get<ExportOptions>(parsed).format, format) << all[1];
  }
  for (const auto& [given, delimiter] : {std::pair<std::string, char>{"\\t", '\t'}, {";", ';'}}) {
    const std::vector<std::string> arguments = {kSample, "-f", "csv", "--delimiter", given};
    const auto parsed = ParseCommandLine(arguments);
    ASSERT_TRUE(std::holds_alternative<ExportOptions>(parsed)) << given;
    EXPECT_EQ(std::get<ExportOptions>(parsed).settings.delimiter, delimiter);
  }
}

// A native build's --help ends with a note on each format it lacks, naming
// the Debian package, and has none when it has them all. The Windows build
// (a cross build) lists the formats it has and nothing else: no package of
// the build machine's, but how dropping a catalog on it works.
TEST(ExportHelpTest, ListsTheFormatsThisBuildHas) {
  const std::string_view help = HelpText();
#ifdef _WIN32
  constexpr bool kNative = false;
#else
  constexpr bool kNative = true;
#endif
  bool all = true;
  for (const Format& format : Formats()) {
    const std::string note = "This build has no " + std::string(format.name) + " format (" +
                             std::string(format.missing) + " was not found when it was built).\n";
    EXPECT_EQ(help.find(note) != std::string_view::npos, !format.available && kNative)
        << format.name << help;
    const bool listed =
        help.find("\n  " + std::string(format.name) + " ") != std::string_view::npos;
    EXPECT_EQ(listed, format.available || kNative) << format.name << help;
    all = all && format.available;
  }
  EXPECT_EQ(help.find("This build has no") == std::string_view::npos, all || !kNative) << help;
  EXPECT_EQ(help.find("Debian") == std::string_view::npos, all || !kNative) << help;
  EXPECT_EQ(help.find("Dropped on krxexport.exe") != std::string_view::npos, !kNative) << help;
}

// The help's two columns: no line is wider than a terminal's 80 characters,
// and every line of an option's or a format's text starts in its column, the
// long labels (--watched-date FIELD, letterboxd) on a line of their own.
TEST(ExportHelpTest, KeepsItsColumnsWhateverTheLabelsLength) {
  const std::string help(HelpText());
  std::istringstream lines(help);
  std::size_t formats_column = 0;
  bool in_formats = false;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    if (line.starts_with("Formats (")) in_formats = true;
    if (line.empty()) in_formats = false;  // the formats' list ends at a blank line
    if (line.starts_with("  ") && !line.starts_with("   ") && in_formats) {
      const std::size_t text = line.find_first_not_of(' ', line.find(' ', 2));
      if (formats_column == 0) formats_column = text;
      EXPECT_EQ(text, formats_column) << line;
    }
    if (line.starts_with("      --") && line.find("  ", 8) != std::string::npos) {
      EXPECT_EQ(line.find_first_not_of(' ', line.find("  ", 8)), 25u) << line;
    }
  }
  EXPECT_NE(help.find("      --watched-date FIELD\n                         letterboxd or trakt:"),
            std::string::npos)
      << help;
}

}  // namespace
}  // namespace krx
