// The xlsx format: texts prepared for cells, dates as day numbers, and the
// workbook read back by openpyxl into exactly the values the JSON export
// gives, typed; LibreOffice shows texts that look like numbers, formulas or
// dates unchanged.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/xlsx_format.h"
#include "export_fixture.h"
#include "recorded_export.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::TempDir;

// Catalog file in the source tree, given by path to the tests that run the program as a child
// process and need no particular contents beyond at least one picture.
const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";

// The format's escapes undone, as a reader does: "_xHHHH_" is the character.
std::string Unescape(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    // An escape is seven characters, so the length test must come before text[i + 6] is read.
    // "_x0041_" passes with its last underscore at i + 6, while "_x004_" fails and its underscore
    // is copied as an ordinary character.
    if (text.substr(i, 2) == "_x" && i + 7 <= text.size() && text[i + 6] == '_' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                    text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      const unsigned code = std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16);
      // Below 0x80 the character is the same single byte in UTF-8. The two larger codes need their
      // three-byte UTF-8 forms spelled out.
      if (code < 0x80) {
        plain.push_back(static_cast<char>(code));
      } else {  // U+FFFE and U+FFFF, the only others written
        plain += code == 0xFFFE ? "\xEF\xBF\xBE" : "\xEF\xBF\xBF";
      }
      i += 7;
    } else {
      // Only one character is consumed when no escape starts here, so an escape that begins right
      // after a stray "_x" is still found: in "_x_x0041_" the match comes at i = 2 and gives
      // "_xA".
      plain.push_back(text[i++]);
    }
  }
  return plain;
}

// What the library does to a text it writes: the control characters other
// than tab and line feed become escapes.
std::string LibraryEscape(std::string_view text) {
  std::string written;
  for (const char c : text) {
    // Where char is signed, the bytes of multi-byte UTF-8 characters are negative and would pass
    // the "< 0x20" test; the unsigned copy keeps them out of the escapes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n') {
      // "_x", four hex digits and "_" make seven characters, so with the terminating zero the
      // buffer is exactly full. A carriage return becomes "_x000D_".
      char escape[8];
      std::snprintf(escape, sizeof escape, "_x%04X_", byte);
      written += escape;
    } else {
      written.push_back(c);
    }
  }
  return written;
}

// Pins down PrepareText case by case: which characters it replaces itself, which it leaves for the
// library to escape, when it protects a text that a reader would take for an escape, and where it
// cuts. The protection replaces the leading underscore by "_x005F_", so "_x0041_" is written as
// "_x005F_x0041_" and undone to the original.
TEST(XlsxTextTest, EscapesWhatXmlOrAReaderWouldLoseAndCutsAtTheLimit) {
  struct Case {
    std::string_view label;
    std::string text;
    std::size_t limit;
    std::string written;
    bool cut;
  };
  // Texts with a zero byte are built with an explicit length, as a plain literal would end at it.
  // In the "completed by" cases the text holds only "_x0041", but the character after it turns
  // into an escape whose first underscore closes the sequence, so the underscore in front needs
  // protection too. A tab or line feed is written as it is and closes nothing. Lengths count
  // UTF-16 units and finished escapes: "ab" and a zero byte come to 2 + 7 = 9, over the limit of
  // 8, so the escape is dropped whole.
  const Case cases[] = {
      {"plain", "plain text", 100, "plain text", false},
      {"look-alikes stay as they are", "=1+1 007 1E5 'x TRUE 1/2", 100, "=1+1 007 1E5 'x TRUE 1/2",
       false},
      {"a zero byte", std::string("a\0b", 3), 100, "a_x0000_b", false},
      {"controls the library escapes", "a\x01\r\n\x1f", 100, "a\x01\r\n\x1f", false},
      {"a text that reads as an escape", "_x0041_", 100, "_x005F_x0041_", false},
      {"upper-case hex reads as one too", "_xABCD_", 100, "_x005F_xABCD_", false},
      {"not an escape", "_x004_ _X0041_ _x00G1_ x0041_", 100, "_x004_ _X0041_ _x00G1_ x0041_",
       false},
      {"escapes next to each other", "_x0041__x0042_", 100, "_x005F_x0041__x005F_x0042_", false},
      {"completed by an escape that follows", std::string("_x0041\0", 7), 100,
       "_x005F_x0041_x0000_", false},
      {"or by one the library writes", "_x0041\r_xFFFF\xEF\xBF\xBF", 100,
       "_x005F_x0041\r_x005F_xFFFF_xFFFF_", false},
      {"a tab or line feed completes none", "_x0041\t_x0041\n", 100, "_x0041\t_x0041\n", false},
      {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", 100, "_xFFFE__xFFFF_\xEF\xBF\xBD",
       false},
      {"exactly the limit", "abcde", 5, "abcde", false},
      {"one past the limit", "abcdef", 5, "abcde", true},
      {"cut between characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9", true},
      {"a character past U+FFFF counts two", "a\xF0\x9F\x98\x80z", 3, "a\xF0\x9F\x98\x80", true},
      {"and is not split", "ab\xF0\x9F\x98\x80", 3, "ab", true},
      {"an escape counts as the library sees it", std::string("ab\0", 3), 8, "ab", true},
      {"empty", "", 5, "", false},
  };
  for (const Case& c : cases) {
    const xlsx::CellText cell = xlsx::PrepareText(c.text, c.limit);
    EXPECT_EQ(cell.text, c.written) << c.label;
    EXPECT_EQ(cell.cut, c.cut) << c.label;
  }
}

// Checks the property behind the cases above: preparing a text, letting the library escape it and
// undoing the escapes must give the same bytes. Pieces such as "_x", "0", "4" and "1" can join
// into half or whole escapes across their borders, which a fixed table covers only in part.
TEST(XlsxTextTest, ReadersGetEveryTextBackThatFits) {
  // Random texts of the pieces that need care: escapes undone give the text.
  const std::string_view pieces[] = {"_",
                                     "x",
                                     "0",
                                     "4",
                                     "1",
                                     "F",
                                     "_x",
                                     "_x0041_",
                                     "\xC3\xA9",
                                     "\r",
                                     "\n",
                                     "\xEF\xBF\xBF",
                                     "\xF0\x9F\x98\x80",
                                     "\x01",
                                     "\t",
                                     "abc"};
  // The fixed seed gives the same texts on every run, so a failing round can be repeated. Taking
  // remainders instead of using a standard distribution keeps the sequence the same across
  // standard libraries, too.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    // The zero byte is added by hand because a string_view made from a literal stops at the first
    // one. At the end of the text it can also complete an unfinished "_x0041".
    if (random() % 4 == 0) text.push_back('\0');
    const xlsx::CellText cell = xlsx::PrepareText(text);
    // At most eleven short pieces and a zero byte are far below the cell limit. A cut here would
    // be an error, and a cut text could not come back whole.
    ASSERT_FALSE(cell.cut);
    // LibraryEscape would turn a raw zero byte into "_x0000_" as well, so the round trip below
    // would not notice one left in the prepared text. This check does.
    EXPECT_EQ(cell.text.find('\0'), std::string::npos);
    EXPECT_EQ(Unescape(LibraryEscape(cell.text)), text) << text;
  }
}

// A percent sign becomes "%25" and a hash "%23", while spaces and slashes stay. "50%#1" gives
// "50%25%231": the percent sign that belongs to "%23" must not be escaped a second time, which
// would give "%2523".
TEST(XlsxTextTest, LinkTargetsKeepPercentAndHashInFileNames) {
  EXPECT_EQ(xlsx::LinkTarget("covers/0001 a.jpg"), "external:covers/0001 a.jpg");
  EXPECT_EQ(xlsx::LinkTarget("../50%#1/x.jpg"), "external:../50%25%231/x.jpg");
}

// What openpyxl reads: one sheet.
struct Cell {
  // The type tells which of the members below holds the value: number for n, boolean for b, and
  // text for d and s, where a date is its ISO form.
  std::string type;  // n, b, d, s
  double number = 0;
  bool boolean = false;
  std::string text;
  std::string number_format;
  // Not set for a cell without a link, which differs from a link with an empty target.
  std::optional<std::string> link;
};
using CellRow = std::vector<std::optional<Cell>>;
// Row 0 holds the headings, so the first movie is in row 1. An empty optional in a row stands for
// a column without a cell there, which keeps the later columns in their places.
struct Sheet {
  std::string name;
  std::string freeze;
  std::string filter;
  // One entry for each width the script reports, with 0 in place of one that is not a number, so
  // that the index stays the column.
  std::vector<double> widths;
  std::vector<CellRow> rows;
};
struct Workbook {
  std::string title;
  std::string author;
  std::vector<Sheet> sheets;
};

// Takes the length from the value, so zero bytes inside a text survive. Anything but a string
// gives an empty text, which lets the callers pass null members and values of other types without
// asking first.
std::string Text(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : "";
}

// Runs the Python script on the workbook and turns its JSON output into the structs above. On
// unusable output it records a failure and returns a workbook without sheets, so callers check the
// number of sheets before they index them.
Workbook ReadWithOpenpyxl(const std::string& path) {
  Workbook workbook;
  const auto result =
      fixture::RunProcess(KRX_OPENPYXL_PYTHON, {KRX_SOURCE_DIR "/tests/export/read_xlsx.py", path});
  // ASSERT_ macros return without a value and cannot be used in a function that returns one. The
  // failure is recorded here and the function goes on to the parse check, which decides whether
  // anything can be returned.
  EXPECT_EQ(result.status, 0) << result.err;
  rapidjson::Document document;
  document.Parse(result.out.data(), result.out.size());
  if (document.HasParseError() || !document.IsObject()) {
    ADD_FAILURE() << "not a JSON object: " << result.out.substr(0, 500);
    return workbook;
  }
  workbook.title = Text(document["title"]);
  workbook.author = Text(document["author"]);
  for (const auto& sheet_value : document["sheets"].GetArray()) {
    // The reference is used only until the next sheet is added, since growing the vector may move
    // its elements. The same holds for the rows and cells below.
    Sheet& sheet = workbook.sheets.emplace_back();
    sheet.name = Text(sheet_value["name"]);
    sheet.freeze = Text(sheet_value["freeze"]);
    sheet.filter = Text(sheet_value["filter"]);
    for (const auto& width : sheet_value["widths"].GetArray()) {
      sheet.widths.push_back(width.IsNumber() ? width.GetDouble() : 0);
    }
    for (const auto& row_value : sheet_value["rows"].GetArray()) {
      CellRow& row = sheet.rows.emplace_back();
      for (const auto& cell_value : row_value.GetArray()) {
        // Null is a place without a cell. It still takes an entry in the row, or the cells after
        // it would be compared with the wrong columns.
        if (cell_value.IsNull()) {
          row.emplace_back();
          continue;
        }
        // The outer call adds an empty optional to the row, the inner one creates the Cell in it.
        // The script gives each cell as an array in the order type, value, number format, link.
        Cell& cell = row.emplace_back().emplace();
        cell.type = Text(cell_value[0]);
        // The value's own JSON type picks the member to fill; the others keep their defaults. Text
        // below gives "" for a number or a boolean, so text stays empty for them.
        if (cell_value[1].IsNumber()) cell.number = cell_value[1].GetDouble();
        if (cell_value[1].IsBool()) cell.boolean = cell_value[1].GetBool();
        cell.text = Text(cell_value[1]);
        cell.number_format = Text(cell_value[2]);
        if (cell_value[3].IsString()) cell.link = Text(cell_value[3]);
      }
    }
  }
  return workbook;
}

// The path being set says only that an interpreter was named at build time. Importing the module
// in a child process shows that it can be used on the machine running the tests.
bool HaveOpenpyxl() {
  if (std::string_view(KRX_OPENPYXL_PYTHON).empty()) return false;
  return fixture::RunProcess(KRX_OPENPYXL_PYTHON, {"-c", "import openpyxl"}).status == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which
// must be the test itself.
#define SKIP_WITHOUT_OPENPYXL() \
  if (!HaveOpenpyxl()) GTEST_SKIP() << "no python3 with openpyxl (Debian python3-openpyxl)"

std::string Describe(const std::optional<Cell>& cell) {
  if (!cell) return "no cell";
  return cell->type + " " + (cell->type == "n" ? std::to_string(cell->number) : cell->text) + " (" +
         cell->number_format + ")";
}

// Whether the workbook's cell holds the JSON export's `value` as the xlsx
// format types it. `date_column`: the values are dates.
::testing::AssertionResult Holds(const std::optional<Cell>& cell, const rapidjson::Value& value,
                                 bool date_column, bool rating_column) {
  // Builds the failure message from both sides, for example "s 007 (General) for JSON 7.000000",
  // so that a wrong type can be told from a wrong value.
  const auto fail = [&] {
    std::string json = value.IsString() ? "\"" + Text(value) + "\"" : "";
    if (value.IsNumber()) json = std::to_string(value.GetDouble());
    if (value.IsBool()) json = value.GetBool() ? "true" : "false";
    if (value.IsNull()) json = "null";
    return ::testing::AssertionFailure() << Describe(cell) << " for JSON " << json;
  };
  // No cell for a value not set, nor for an empty text (the library writes none).
  if (value.IsNull() || (value.IsString() && value.GetStringLength() == 0)) {
    // A cell that should not exist counts as a failure just as a missing one does.
    return cell ? fail() : ::testing::AssertionSuccess();
  }
  if (!cell) return fail();
  if (value.IsBool()) {
    return cell->type == "b" && cell->boolean == value.GetBool() ? ::testing::AssertionSuccess()
                                                                 : fail();
  }
  // Must come before the IsNumber branch, since an integer is a number there as well and would be
  // held to the rules for reals.
  if (value.IsInt64()) {
    const std::int64_t integer = value.GetInt64();
    // A double holds every integer up to 2^53 in size, and beyond that neighbours fall together.
    // So 9007199254740992 is expected as a number, but 9007199254740993 as a text with all its
    // digits.
    if (integer > (std::int64_t{1} << 53) || integer < -(std::int64_t{1} << 53)) {
      return cell->type == "s" && cell->text == std::to_string(integer)
                 ? ::testing::AssertionSuccess()
                 : fail();
    }
    return cell->type == "n" && cell->number == static_cast<double>(integer) &&
                   cell->number_format == "General"
               ? ::testing::AssertionSuccess()
               : fail();
  }
  // Only numbers with a fraction or beyond 64 bits get here. The rating column shows one decimal
  // by its number format, while the cell keeps the full value; other reals have the general
  // format.
  if (value.IsNumber()) {
    return cell->type == "n" && cell->number == value.GetDouble() &&
                   cell->number_format == (rating_column ? "0.0" : "General")
               ? ::testing::AssertionSuccess()
               : fail();
  }
  const std::string text = Text(value);
  // From 1 March 1900 on a date is the spreadsheet's day number (ISO dates
  // compare as texts in the order of the days).
  if (date_column && text >= "1900-03-01") {
    return cell->type == "d" && cell->text == text && cell->number_format == "yyyy-mm-dd"
               ? ::testing::AssertionSuccess()
               : fail();
  }
  // All other texts, among them dates before 1 March 1900: "1900-02-28" sorts below the bound and
  // must be a plain text cell, not a day number.
  return cell->type == "s" && cell->text == text ? ::testing::AssertionSuccess() : fail();
}

void ExportWorkbook(const std::string& bytes, const std::string& path,
                    std::uint32_t movies_per_sheet = xlsx::kMoviesPerSheet) {
  // The sink is destroyed on return, before a caller opens the workbook. A small movies_per_sheet
  // makes a few movies spread over several sheets.
  XlsxSink writer(path, path, false, movies_per_sheet);
  fixture::ExportTo(bytes, writer);
}

// The column letters of a 0-based column.
std::string ColumnName(std::size_t column) {
  std::string name;
  // Column names are a base 26 without a zero, hence the n - 1 in both places. For column 27, n
  // starts at 28: 27 % 26 = 1 gives 'B', n becomes 27 / 26 = 1 and gives 'A', then 0 ends the loop
  // with "AB". Column 25 gives "Z" alone.
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return name;
}

// Checks the workbook of `bytes` against the JSON export of the same catalog:
// every movie's cells, the headings, the other sheets.
void ExpectWorkbookHoldsTheJsonValues(const std::string& bytes, std::uint32_t movies_per_sheet,
                                      const std::string& label) {
  // Names the catalog in every failure below, as several are checked within one test.
  SCOPED_TRACE(label);
  TempDir dir;
  const std::string path = dir / "out.xlsx";
  ExportWorkbook(bytes, path, movies_per_sheet);
  const Workbook workbook = ReadWithOpenpyxl(path);
  const auto json_text = fixture::ExportBytes(bytes, "json").text;
  // Numbers to the nearest double, as Python reads them.
  rapidjson::Document json;
  json.Parse<rapidjson::kParseFullPrecisionFlag>(json_text.data(), json_text.size());
  ASSERT_TRUE(json.IsObject()) << json_text.substr(0, 200);
  // A third export of the same bytes records what the sinks are handed. It supplies the order of
  // fields and definitions, the catalog's texts and the damaged tail, none of which are taken from
  // the workbook under test.
  fixture::RecordingSink recorded;
  fixture::ExportTo(bytes, recorded);
  const ExportCatalog& catalog = recorded.catalog;

  // Three lists with one entry for each column, in the order of the sheet: the fixed fields first,
  // then the custom definitions. The index c in the loops below must follow the same order, or a
  // column would be held to another one's type.
  std::vector<std::string> headings;
  std::vector<bool> dates;
  std::vector<bool> ratings;
  for (const ExportField& field : catalog.fields) {
    headings.emplace_back(field.tag);
    dates.push_back(field.type == ExportField::Type::Date);
    ratings.push_back(field.type == ExportField::Type::Number);
  }
  for (const ExportDefinition& definition : catalog.definitions) {
    headings.emplace_back(definition.column);
    dates.push_back(definition.type == ftDate);
    // Custom reals never count as ratings, so their cells are expected with the general format and
    // not with one decimal.
    ratings.push_back(false);
  }

  const auto& movies = json["movies"].GetArray();
  // Rounds up: eleven movies at five a sheet give (11 + 4) / 5 = 3 sheets. Without movies there is
  // still one sheet, holding only the headings.
  const std::size_t sheet_count =
      movies.Empty() ? 1 : (movies.Size() + movies_per_sheet - 1) / movies_per_sheet;
  // The two more are "Custom fields" and "Catalog", which come after the movie sheets. This must
  // be an ASSERT, as the sheets are indexed from here on.
  ASSERT_EQ(workbook.sheets.size(), sheet_count + 2);
  // Runs on over all the sheets, while r starts again on each of them; it ties a row to its movie
  // in the JSON array.
  std::size_t movie = 0;
  for (std::size_t s = 0; s < sheet_count; ++s) {
    const Sheet& sheet = workbook.sheets[s];
    EXPECT_EQ(sheet.name, s == 0 ? "Movies" : "Movies (" + std::to_string(s + 1) + ")");
    EXPECT_EQ(sheet.freeze, "A2");
    // Full sheets first, the rest on the last: eleven movies at five a sheet give 5, 5 and 1 rows.
    const std::size_t rows = std::min<std::size_t>(movies.Size() - movie, movies_per_sheet);
    // The filter spans the headings and all the movies of this sheet: three columns and five
    // movies would give "A1:C6", and a sheet without movies "A1:C1".
    EXPECT_EQ(sheet.filter, "A1:" + ColumnName(headings.size() - 1) + std::to_string(rows + 1));
    ASSERT_EQ(sheet.rows.size(), rows + 1);
    for (std::size_t c = 0; c < headings.size(); ++c) {
      ASSERT_TRUE(sheet.rows[0][c].has_value()) << c;
      EXPECT_EQ(sheet.rows[0][c]->text, headings[c]);
      // A width of its own for every column, at least its heading's.
      ASSERT_LT(c, sheet.widths.size());
      // Headings longer than 60 characters need not fit, so the lower bound stops there. The upper
      // bound keeps a long text from making its column wider than 63.
      EXPECT_GE(sheet.widths[c], std::min<double>(headings[c].size(), 60)) << headings[c];
      EXPECT_LE(sheet.widths[c], 63) << headings[c];
    }
    for (std::size_t r = 1; r <= rows; ++r, ++movie) {
      const rapidjson::Value& object = movies[static_cast<rapidjson::SizeType>(movie)];
      const CellRow& row = sheet.rows[r];
      ASSERT_EQ(row.size(), headings.size());
      std::size_t c = 0;
      for (const ExportField& field : catalog.fields) {
        const std::string tag(field.tag);
        EXPECT_TRUE(Holds(row[c], object[tag.c_str()], dates[c], ratings[c]))
            << "movie " << movie + 1 << " " << tag;
        ++c;
      }
      for (const ExportDefinition& definition : catalog.definitions) {
        // Custom values are looked up by the definition's key, while the heading above was
        // compared with its column name; the two are separate members and must not be exchanged.
        EXPECT_TRUE(
            Holds(row[c], object["custom"][std::string(definition.key).c_str()], dates[c], false))
            << "movie " << movie + 1 << " " << definition.key;
        ++c;
      }
    }
  }
  // Shows that the rows of all the sheets together took in each JSON movie, with none left over.
  EXPECT_EQ(movie, movies.Size());

  // Gives "" both for a missing cell and for one that is not a text. An empty expected text thus
  // matches a cell that was never written, and a number where a text belongs fails unless nothing
  // was expected.
  const auto text_of = [](const std::optional<Cell>& cell) {
    return cell && cell->type == "s" ? cell->text : std::string();
  };
  const Sheet& fields = workbook.sheets[sheet_count];
  EXPECT_EQ(fields.name, "Custom fields");
  ASSERT_EQ(fields.rows.size(), catalog.definitions.size() + 1);
  for (std::size_t d = 0; d < catalog.definitions.size(); ++d) {
    const ExportDefinition& definition = catalog.definitions[d];
    const CellRow& row = fields.rows[d + 1];
    std::string list_values;
    // The list values share one cell, a line each: "VHS", "007" and "\xe9" are expected as three
    // lines, the last as UTF-8.
    for (const std::string& value : definition.list_values) {
      list_values += (list_values.empty() ? "" : "\n") + value;
    }
    const auto numbers = [](const std::array<std::uint8_t, 4>& bytes) {
      return std::to_string(bytes[0]) + " " + std::to_string(bytes[1]) + " " +
             std::to_string(bytes[2]) + " " + std::to_string(bytes[3]);
    };
    // One row in the order of the sheet's columns. The four option bytes are a single text such as
    // "1 2 3 4", so that no cell turns them into a number.
    const std::vector<std::string> expected = {std::string(definition.tag),
                                               std::string(definition.name),
                                               std::string(FieldTypeWord(definition.type)),
                                               std::string(definition.default_value),
                                               list_values,
                                               std::string(definition.separator),
                                               numbers(definition.options),
                                               numbers(definition.list_options),
                                               std::string(definition.extra_texts[0]),
                                               std::string(definition.extra_texts[1]),
                                               std::string(definition.extra_texts[2])};
    ASSERT_EQ(row.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c) {
      EXPECT_EQ(text_of(row[c]), expected[c]) << definition.tag << " column " << c;
    }
  }

  const Sheet& properties = workbook.sheets[sheet_count + 1];
  EXPECT_EQ(properties.name, "Catalog");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Format version", catalog.format_version},
      {"Text A", catalog.texts[0]},
      {"Text B", catalog.texts[1]},
      {"Text C", catalog.texts[2]},
      {"Text D", catalog.texts[3]},
      {"Definitions text A", catalog.definitions_texts[0]},
      {"Definitions text B", catalog.definitions_texts[1]},
  };
  // The two rows about the tail exist only for a damaged catalog; an undamaged one must not have
  // them, which the row count below checks.
  if (recorded.tail) {
    expected.emplace_back("Damaged tail offset", std::to_string(recorded.tail->offset));
    expected.emplace_back("Damaged tail bytes skipped", std::to_string(recorded.tail->size));
  }
  ASSERT_EQ(properties.rows.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CellRow& row = properties.rows[i + 1];
    EXPECT_EQ(text_of(row[0]), expected[i].first);
    // A value in this sheet may be a number cell or a text cell. Numbers go through an integer, as
    // std::to_string of a double would add ".000000" and not match.
    const std::string value = row[1] && row[1]->type == "n"
                                  ? std::to_string(static_cast<std::int64_t>(row[1]->number))
                                  : text_of(row[1]);
    EXPECT_EQ(value, expected[i].second) << expected[i].first;
  }
}

// Texts that must reach a cell as texts, unchanged.
const std::vector<std::string> kAwkward = {
    "007",
    "=1+1",
    "1E5",
    "12345678901234567890",
    "1/2",
    "TRUE",
    "'leading quote",
    "@SUM(A1)",
    "+1",
    "-0",
    "#N/A",
    "2024-01-01",
    " padded ",
    "line\r\nbreak",
    "\r\n",
    "tab\there",
    "ctl \x01\x08\x0b\x0c\x1f end",
    std::string("zero\0byte", 9),
    "_x0041_ stays",
    "_x005F_",
    "&lt; <tag> \"q\" 'a'",
    "\xe9t\xe9 \x80 \x93 \x81",
    "1,5",
};

// Puts each awkward text through the fixed fields and the custom columns, next to numbers and
// dates at the edges of their ranges. The JSON export settles what each value is; the workbook has
// to agree in value and type.
TEST(XlsxFormatTest, ReadsBackAsTheJsonExportTypesTheValues) {
  SKIP_WITHOUT_OPENPYXL();
  std::vector<DefinitionRecord> definitions;
  // One definition for each type. The order matters twice: the indices 3, 4 and 5 below mean the
  // list, the real and the string, and each movie's custom_values must list its values in this
  // same order.
  const char* types[][2] = {{"B", "FTBOOLEAN"}, {"D", "FTDATE"}, {"I", "FTINTEGER"},
                            {"L", "FTLIST"},    {"R", "FTREAL"}, {"S", "ftString"},
                            {"T", "FTTEXT"},    {"U", "FTURL"}};
  for (const auto& [tag, type] : types) {
    DefinitionRecord& d = definitions.emplace_back();
    d.tag = tag;
    d.type_name = type;
    d.name = std::string("name of ") + tag + " =1+1";
  }
  definitions[3].list_values = {"VHS", "007", "\xe9"};
  definitions[3].default_value = "VHS";
  definitions[4].option_a = 3;
  definitions[4].extra_text_b = "extra";
  definitions[5].list_options = {1, 2, 3, 4};
  // Both sides of 2^53, the smallest 64-bit integer and a text that is no integer. The first three
  // fit a number cell, the next two need a text cell.
  const std::string custom_integers[] = {
      "0", "-12", "9007199254740992", "9007199254740993", "-9223372036854775808", "12x"};
  const std::string custom_reals[] = {"2.5", "-1.5E20", "0.1", "123456789012345", "1,5", "abc"};
  // Includes the days on both sides of 1 March 1900, where the expected cell changes from text to
  // date. The values are month/day/year.
  const std::string custom_dates[] = {"3/14/05",  "12/31/1899", "2/28/1900",
                                      "3/1/1900", "not a date", "12/31/9999"};
  CatalogBuilder builder(41);
  builder.Properties("owner =1+1", "", std::string("c\0", 2), "title \x01 \xe9")
      .Definitions(definitions, "first", "_x0041_");
  for (std::size_t i = 0; i < kAwkward.size(); ++i) {
    MovieRecord movie;
    const std::string& text = kAwkward[i];
    // The list read from its far end, so each movie holds two different awkward texts, except the
    // middle one, which meets itself.
    const std::string& other = kAwkward[kAwkward.size() - 1 - i];
    movie.number = static_cast<std::int32_t>(i * 1000) - 5;
    // Every third movie has -1. The others run from 1 * 13 - 30 = -17 to 22 * 13 - 30 = 256, so
    // ratings well outside the usual range occur as well.
    movie.rating = i % 3 == 0 ? -1 : static_cast<std::int32_t>(i) * 13 - 30;
    movie.year = i % 2 == 0 ? -1 : 1990 + static_cast<std::int32_t>(i);
    // Day 1 is 31 December 1899, 61 is 1 March 1900.
    const std::int32_t days[] = {0, 1, 60, 61, 62, 36000, 2958465};
    movie.date = days[i % std::size(days)];
    movie.checked = static_cast<std::uint8_t>(i % 2);
    movie.color_tag = static_cast<std::int32_t>(i);
    movie.Text(Field::OriginalTitle, text).Text(Field::Comments, text + other);
    movie.Text(Field::MediaLabel, other).Text(Field::Description, i % 4 ? "" : text);
    // The lists have six or seven entries and the movies are more, so the remainders bring every
    // entry in at least once. The empty texts must leave no cell.
    movie.custom_values = {i % 2 ? "True" : "",
                           custom_dates[i % std::size(custom_dates)],
                           custom_integers[i % std::size(custom_integers)],
                           i % 2 ? "007" : "",
                           custom_reals[i % std::size(custom_reals)],
                           text,
                           other,
                           i % 5 ? "http://x/?a='1'" : ""};
    builder.Movie(movie);
  }
  const std::string whole = builder.Bytes();
  ExpectWorkbookHoldsTheJsonValues(whole, xlsx::kMoviesPerSheet, "awkward values");
  // The last record damaged: the Catalog sheet says where; and the movies over
  // several sheets.
  const std::string damaged = whole.substr(0, whole.size() - 3);
  ExpectWorkbookHoldsTheJsonValues(damaged, 5, "damaged, five movies a sheet");
  ExpectWorkbookHoldsTheJsonValues(damaged, 1, "one movie a sheet");
  // Without movies or definitions the workbook still has its three sheets, and the movie sheet its
  // headings.
  ExpectWorkbookHoldsTheJsonValues(CatalogBuilder(41).Properties().Definitions({}).Bytes(), 5,
                                   "no movies");

  // The document properties come from the catalog's texts.
  TempDir dir;
  ExportWorkbook(whole, dir / "p.xlsx");
  const Workbook workbook = ReadWithOpenpyxl(dir / "p.xlsx");
  // The first catalog text becomes the author and the fourth the title. In the title the control
  // character turns into a space, which with the spaces around it makes three, and the byte 0xE9
  // becomes an accented e in UTF-8.
  EXPECT_EQ(workbook.author, "owner =1+1");
  EXPECT_EQ(workbook.title, "title   \xc3\xa9");
}

// Combines types, texts and sheet sizes that the fixed table does not, and uses the same
// comparison. The seed is fixed, so a reported catalog comes up again on the next run.
TEST(XlsxFormatTest, RandomCatalogsReadBackAsTheJsonExportTypesThem) {
  SKIP_WITHOUT_OPENPYXL();
  // Pieces that can join into texts looking like numbers, dates, formulas or escapes, for instance
  // "7", "E" and "7", or "=" and "7".
  const std::string_view pieces[] = {"0",    "7", "E", "=",    "/",    "-", "_x0041_", "\xe9",
                                     "\r\n", "'", " ", "\x01", "TRUE", ".", "a"};
  std::mt19937 random(2024);
  const auto text = [&] {
    std::string value;
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) value += pieces[random() % std::size(pieces)];
    return value;
  };
  for (int seed = 0; seed < 4; ++seed) {
    std::vector<DefinitionRecord> definitions;
    const char* types[] = {"FTBOOLEAN", "FTDATE", "FTINTEGER", "FTREAL", "ftString", "FTLIST"};
    // From none to seven custom columns; none leaves the "Custom fields" sheet with its heading
    // row only.
    const int count = static_cast<int>(random() % 8);
    for (int d = 0; d < count; ++d) {
      DefinitionRecord& definition = definitions.emplace_back();
      definition.tag = "C" + std::to_string(d);
      definition.type_name = types[random() % std::size(types)];
    }
    CatalogBuilder builder(41);
    builder.Properties(text(), text(), text(), text()).Definitions(definitions, text(), text());
    const int movies = 1 + static_cast<int>(random() % 30);
    for (int m = 0; m < movies; ++m) {
      MovieRecord movie;
      movie.number = static_cast<std::int32_t>(random() % 200000) - 100000;
      // From -1 to 100, with the year and length below also starting at -1. The dates from 0 to
      // 79999 fall on both sides of day 61, where cells change from text to day number.
      movie.rating = static_cast<std::int32_t>(random() % 102) - 1;
      movie.year = static_cast<std::int32_t>(random() % 3000) - 1;
      movie.length = static_cast<std::int32_t>(random() % 400) - 1;
      movie.date = static_cast<std::int32_t>(random() % 80000);
      movie.checked = static_cast<std::uint8_t>(random() % 2);
      for (std::string& field : movie.texts) field = text();
      for (const DefinitionRecord& definition : definitions) {
        std::string value = text();
        // About half of the values are made to suit their column's type; the rest stay random
        // texts, so typed columns also meet values that do not parse. Strings and lists keep the
        // random text in both cases.
        if (random() % 2 == 0) {
          if (definition.type_name == "FTINTEGER") value = std::to_string(random() % 100000);
          if (definition.type_name == "FTREAL") value = std::to_string(random() % 1000) + ".25";
          if (definition.type_name == "FTDATE") {
            // Days stop at 28, so each date exists in every month. The years 1890 to 2089 lie on
            // both sides of March 1900.
            value = std::to_string(1 + random() % 12) + "/" + std::to_string(1 + random() % 28) +
                    "/" + std::to_string(1890 + random() % 200);
          }
          if (definition.type_name == "FTBOOLEAN") value = "True";
        }
        movie.custom_values.push_back(value);
      }
      builder.Movie(movie);
    }
    // One to twenty movies a sheet against one to thirty movies, so the last sheet may be full,
    // partly filled or the only one.
    ExpectWorkbookHoldsTheJsonValues(builder.Bytes(), 1 + static_cast<std::uint32_t>(random() % 20),
                                     "seed " + std::to_string(seed));
  }
}

// A text over the limit is shortened and the export still succeeds, with a single warning that
// counts the texts instead of one for each.
TEST(XlsxFormatTest, LongTextsAreCutAtTheCellLimitWithOneWarning) {
  SKIP_WITHOUT_OPENPYXL();
  const std::string fits(xlsx::kCellCharacters, 'a');
  const std::string longer = std::string(xlsx::kCellCharacters, 'b') + "past the limit";
  std::string accented;
  // One character more than fits. In the catalog each is one byte, but in UTF-8 two, so a limit
  // counted in bytes would cut this text at half the length expected below.
  for (std::size_t i = 0; i < xlsx::kCellCharacters + 1; ++i) accented += "\xe9";
  MovieRecord first;
  first.Text(Field::OriginalTitle, fits).Text(Field::Description, longer);
  MovieRecord second;
  second.Text(Field::Comments, accented);
  TempDir dir;
  const std::string catalog = dir / "long.krx";
  fixture::WriteFile(
      catalog, CatalogBuilder(41).Properties().Definitions({}).Movie(first).Movie(second).Bytes());
  const std::string path = dir / "long.xlsx";
  auto result = fixture::RunKrxExport({catalog, "-o", path});
  ASSERT_EQ(result.status, 0) << result.err;
  // Two texts are counted: the long description and the accented comments. The title of exactly
  // the limit is not among them.
  EXPECT_EQ(result.err,
            "krxexport: warning: 2 texts were longer than a spreadsheet cell holds and cut to "
            "32767 characters\n");
  const Workbook workbook = ReadWithOpenpyxl(path);
  ASSERT_FALSE(workbook.sheets.empty());
  const auto& rows = workbook.sheets[0].rows;
  ASSERT_EQ(rows.size(), 3u);
  // Finds a column by its heading, so the test does not depend on the order of the fields.
  const auto column = [&](std::string_view heading) {
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
      if (rows[0][c] && rows[0][c]->text == heading) return c;
    }
    return rows[0].size();
  };
  EXPECT_EQ(rows[1][column("OriginalTitle")]->text, fits);
  EXPECT_EQ(rows[1][column("Description")]->text, longer.substr(0, xlsx::kCellCharacters));
  std::string cut;
  for (std::size_t i = 0; i < xlsx::kCellCharacters; ++i) cut += "\xc3\xa9";
  EXPECT_EQ(rows[2][column("Comments")]->text, cut);
  // Quiet: no warning.
  result = fixture::RunKrxExport({catalog, "-q", "--overwrite", "-o", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

// A link target's percent escapes undone.
std::string PercentDecoded(std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Takes a percent sign as an escape only if two characters follow it. What was decoded is not
    // looked at again: "%25%231" gives "%#1".
    if (target[i] == '%' && i + 2 < target.size()) {
      decoded.push_back(
          static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(target[i]);
    }
  }
  return decoded;
}

// With --pictures a last column names each movie's picture and links to it. The visible text is
// the plain relative path, the link its escaped form, and both must lead to a file that was really
// written.
TEST(XlsxFormatTest, PicturesLinkToTheWrittenFiles) {
  SKIP_WITHOUT_OPENPYXL();
  // A folder name with what links escape or take for a place in the file.
  for (const std::string folder : {"covers", "cov ers 50%#1"}) {
    TempDir dir;
    const std::string path = dir / "sample.xlsx";
    const auto result = fixture::RunKrxExport({kSample, "-o", path, "--pictures", dir / folder});
    ASSERT_EQ(result.status, 0) << result.err;
    const Workbook workbook = ReadWithOpenpyxl(path);
    ASSERT_FALSE(workbook.sheets.empty());
    const auto& rows = workbook.sheets[0].rows;
    ASSERT_GT(rows.size(), 1u);
    ASSERT_TRUE(rows[0].back().has_value());
    EXPECT_EQ(rows[0].back()->text, "Picture");
    std::size_t links = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const std::optional<Cell>& cell = rows[r].back();
      // A movie without a picture has no cell in the column. The count after the loop makes sure
      // that the test did not pass by skipping them all.
      if (!cell) continue;
      ++links;
      ASSERT_TRUE(cell->link.has_value()) << r;
      EXPECT_TRUE(cell->text.starts_with(folder + "/")) << cell->text;
      // The link is the file relative to the workbook, in the form links take
      // (backslashes, percent escapes).
      std::string target = PercentDecoded(*cell->link);
      std::replace(target.begin(), target.end(), '\\', '/');
      EXPECT_EQ(target, cell->text) << *cell->link;
      // The path in the cell is relative to the workbook's folder, so it is joined to that folder
      // and not to the current one.
      EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / cell->text)) << cell->text;
    }
    EXPECT_GT(links, 0u);
  }
}

// Each run is judged by its status, its message and the files left in the folder. A failure must
// neither leave a new file nor remove an existing one.
TEST(XlsxFormatTest, BuildsTheFileOnlyOnSuccess) {
  TempDir dir;
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    return names;
  };
  const std::string path = dir / "sample.xlsx";
  auto result = fixture::RunKrxExport({kSample, "-o", path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // Exactly one name: a temporary file left behind by the export would show here.
  EXPECT_EQ(files(), std::set<std::string>{"sample.xlsx"});
  // A zip archive, chosen by the ending.
  EXPECT_TRUE(fixture::ReadFile(path).starts_with("PK\x03\x04"));
  result = fixture::RunKrxExport({kSample, "-o", path, "--overwrite"});
  EXPECT_EQ(result.status, 0) << result.err;

  // More columns than a sheet holds.
  std::vector<DefinitionRecord> wide(16384);
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i].tag.append("F").append(std::to_string(i));
  const std::string too_wide = dir / "wide.krx";
  fixture::WriteFile(too_wide, CatalogBuilder(41).Properties().Definitions(wide).Bytes());
  struct Failure {
    std::string_view label;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  // Status 2 is for a command line that cannot be carried out, with the hint at --help in all but
  // name of the option; status 1 is for an export that was refused or failed.
  const Failure failures[] = {
      {"standard output",
       {kSample, "-f", "xlsx"},
       2,
       "krxexport: --format xlsx writes a file: give it with -o FILE\n"
       "Try 'krxexport --help' for the options.\n"},
      {"an existing file",
       {kSample, "-o", path},
       1,
       "krxexport: \"" + path + "\" exists; use --overwrite to replace it\n"},
      {"a device",
       {kSample, "-f", "xlsx", "-o", "/dev/null"},
       1,
       "krxexport: The xlsx format needs a regular output file\n"},
      {"too many columns",
       {too_wide, "-o", dir / "wide.xlsx"},
       1,
       "krxexport: Cannot write the workbook \"" + dir / "wide.xlsx" +
           "\": 16415 columns are more than a sheet holds (16384)\n"},
      {"--info",
       {kSample, "--info", "-f", "xlsx"},
       2,
       "krxexport: --info writes its summary as text or JSON only\n"
       "Try 'krxexport --help' for the options.\n"},
  };
  for (const Failure& failure : failures) {
    result = fixture::RunKrxExport(failure.arguments);
    EXPECT_EQ(result.status, failure.status) << failure.label;
    EXPECT_EQ(result.err, failure.err) << failure.label;
    // The same two files after every case. In the case with too many columns this means that no
    // "wide.xlsx" remains, not even an empty one.
    EXPECT_EQ(files(), (std::set<std::string>{"sample.xlsx", "wide.krx"})) << failure.label;
  }
}

// Destroying the writer without End must release what it opened and leave the output file as it
// was.
TEST(XlsxFormatTest, AnAbandonedWorkbookLeavesItsFileEmptyAndNothingOpen) {
  const auto open_files = [] {
    std::size_t count = 0;
    // On Linux this folder has one entry for each open descriptor. The one used for the listing
    // itself is counted each time, so it cancels out when two counts are compared.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  };
  TempDir dir;
  const std::string path = dir / "abandoned.xlsx";
  fixture::WriteFile(path, "");
  const std::size_t before = open_files();
  {
    // A failure after some movies: the writer goes without End.
    XlsxSink writer(path, path, false, 2);
    ExportCatalog catalog;
    catalog.fields = {{"Number", ExportField::Type::Integer}};
    writer.Begin(catalog);
    const NamedValue values[] = {{"Number", ExportValue::Integer(1)}};
    ExportMovie movie;
    movie.fields = values;
    for (int i = 0; i < 5; ++i) writer.Movie(movie);  // over three sheets
    // Proves that the writer does hold files open at this point. Without it the comparison after
    // the block could pass without showing any release.
    EXPECT_GT(open_files(), before);
  }
  EXPECT_EQ(open_files(), before);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// Hands day numbers straight to the sink, so that the days next to the boundary are tested without
// a catalog in between.
TEST(XlsxFormatTest, DatesAreDayNumbersFromMarch1900AndTextsBefore) {
  if (std::string_view(KRX_OPENPYXL_PYTHON).empty()) GTEST_SKIP() << "openpyxl not found";
  TempDir dir;
  const std::string path = dir / "dates.xlsx";
  fixture::WriteFile(path, "");
  // Day 60 is 28 February 1900, which the spreadsheet's calendar numbers 59:
  // it has a 29 February 1900.
  const std::pair<std::int64_t, std::string_view> days[] = {
      {1, "1899-12-31"}, {60, "1900-02-28"}, {61, "1900-03-01"}, {62, "1900-03-02"}};
  {
    XlsxSink writer(path, path, false);
    ExportCatalog catalog;
    catalog.fields = {{"Date", ExportField::Type::Date}};
    writer.Begin(catalog);
    for (const auto& [day, iso] : days) {
      const NamedValue values[] = {{"Date", ExportValue::Date(day)}};
      ExportMovie movie;
      movie.fields = values;
      writer.Movie(movie);
    }
    // No value means no damaged tail. End comes before the writer is destroyed at the end of the
    // block, and only then is the workbook read.
    writer.End(std::nullopt);
  }
  const Workbook workbook = ReadWithOpenpyxl(path);
  ASSERT_FALSE(workbook.sheets.empty());
  const Sheet& sheet = workbook.sheets[0];
  ASSERT_EQ(sheet.rows.size(), std::size(days) + 1);
  for (std::size_t i = 0; i < std::size(days); ++i) {
    const auto& [day, iso] = days[i];
    const std::optional<Cell>& cell = sheet.rows[i + 1][0];
    ASSERT_TRUE(cell) << iso;
    // Day 60 stays a text: as a number it would show as 29 February 1900, a day that never was.
    // From day 61 on both calendars agree, so the number can be written unchanged.
    EXPECT_EQ(cell->type, day >= 61 ? "d" : "s") << iso;
    EXPECT_EQ(cell->text, iso);
  }
}

// Opens the workbook in a second program and compares what it shows, by way of a CSV conversion. A
// text that it took for a number, a formula or a date would come out changed.
TEST(XlsxFormatTest, LibreOfficeShowsLookAlikeTextsUnchanged) {
  if (std::string_view(KRX_SOFFICE).empty()) {
    GTEST_SKIP() << "LibreOffice not found (Debian libreoffice-calc-nogui)";
  }
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  for (const std::string& text : kAwkward) {
    MovieRecord movie;
    // The same rating and date for every movie; they show that the number formats take effect, as
    // 57 must appear as "5.7" and the day number as an ISO date.
    movie.rating = 57;
    movie.date = 36097;  // 1998-10-29
    movie.Text(Field::OriginalTitle, text);
    builder.Movie(movie);
  }
  // The conversion's output, LibreOffice's profile and its home folder all lie in here, so the run
  // neither uses nor changes the profile of whoever runs the tests.
  TempDir dir;
  const std::string catalog = dir / "awkward.krx";
  fixture::WriteFile(catalog, builder.Bytes());
  ASSERT_EQ(fixture::RunKrxExport({catalog, "-o", dir / "awkward.xlsx"}).status, 0);
  // UTF-8, comma-separated, every text quoted.
  const auto converted =
      fixture::RunProcess(KRX_SOFFICE,
                          {"-env:UserInstallation=file://" + (dir / "profile"), "--headless",
                           "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true",
                           "--outdir", dir / "csv", dir / "awkward.xlsx"},
                          {"LC_ALL=C.UTF-8", "HOME=" + dir / "home"});
  ASSERT_EQ(converted.status, 0) << converted.err;
  const auto read = fixture::RunProcess(
      KRX_PYTHON3, {KRX_SOURCE_DIR "/tests/export/read_csv.py", dir / "csv/awkward.csv", ","});
  ASSERT_EQ(read.status, 0) << read.err;
  rapidjson::Document rows;
  rows.Parse(read.out.data(), read.out.size());
  ASSERT_TRUE(rows.IsArray()) << read.out;
  ASSERT_EQ(rows.Size(), kAwkward.size() + 1);
  const auto& header = rows[0].GetArray();
  // The columns are found by heading. A heading that is missing leaves 0, and the comparisons
  // below then fail on the first column's values.
  std::size_t title = 0;
  std::size_t date = 0;
  std::size_t rating = 0;
  for (std::size_t c = 0; c < header.Size(); ++c) {
    const std::string heading = Text(header[static_cast<rapidjson::SizeType>(c)]);
    if (heading == "OriginalTitle") title = c;
    if (heading == "Date") date = c;
    if (heading == "Rating") rating = c;
  }
  // The expected titles come from the JSON export, since the catalog's texts are not UTF-8 and
  // cannot be compared with the CSV directly.
  const auto json = fixture::ParseJson(fixture::ExportBytes(builder.Bytes(), "json").text);
  for (std::size_t i = 0; i < kAwkward.size(); ++i) {
    const auto& row = rows[static_cast<rapidjson::SizeType>(i + 1)];
    // LibreOffice keeps a line break in a cell as a line feed.
    const std::string expected = std::regex_replace(
        Text(json["movies"][static_cast<rapidjson::SizeType>(i)]["OriginalTitle"]),
        std::regex("\r\n"), "\n");
    EXPECT_EQ(Text(row[static_cast<rapidjson::SizeType>(title)]), expected) << i;
    EXPECT_EQ(Text(row[static_cast<rapidjson::SizeType>(date)]), "1998-10-29") << i;
    EXPECT_EQ(Text(row[static_cast<rapidjson::SizeType>(rating)]), "5.7") << i;
  }
}

}  // namespace
}  // namespace krx
