// --columns: the list's syntax, the chosen columns of csv, jsonl and xlsx
// against the columns of the whole export, and the names --info lists.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/format.h"
#include "export/table_columns.h"
#include "export_fixture.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::TempDir;
using Column = FormatSettings::Column;
using Rows = std::vector<std::vector<std::string>>;

const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";

TEST(ColumnsTest, ListsReadAsNamesAndFields) {
  const struct {
    std::string_view list;
    std::vector<Column> columns;  // none: refused
  } cases[] = {
      {"Year", {{"Year", "Year"}}},
      {"Title=OriginalTitle,Year", {{"Title", "OriginalTitle"}, {"Year", "Year"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {R"(x\,y=1\=2,\\)", {{"x,y", "1=2"}, {"\\", "\\"}}},
      {"Zeit=Year,Year", {{"Zeit", "Year"}, {"Year", "Year"}}},
      {"end\\", {{"end\\", "end\\"}}},
      {"\xC3\xA9t\xC3\xA9=Date", {{"\xC3\xA9t\xC3\xA9", "Date"}}},
      {"", {}},
      {"Year,", {}},
      {",Year", {}},
      {"Year,,Title", {}},
      {"=Year", {}},
      {"Title=", {}},
      {"Year,Year", {}},
      {"A=Year,A=Title", {}},
      {"Year,Year=Date", {}},
  };
  for (const auto& c : cases) {
    FormatSettings settings;
    const std::string wrong = TakeColumns(c.list, settings);
    if (c.columns.empty()) {
      EXPECT_NE(wrong, "") << c.list;
      EXPECT_TRUE(settings.columns.empty()) << c.list;
    } else {
      EXPECT_EQ(wrong, "") << c.list;
      EXPECT_EQ(settings.columns, c.columns) << c.list;
    }
  }
}

std::string Escaped(std::string_view name) {
  std::string escaped;
  for (const char c : name) {
    if (c == ',' || c == '=' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// A catalog whose column names need escaping, one that is a standard tag's
// name in another case, and values of every type.
std::string AwkwardCatalog() {
  std::vector<DefinitionRecord> definitions(4);
  definitions[0].tag = "A";
  definitions[0].name = "Price, in \xe2\x82\xac";  // stored as UTF-8 bytes, read as windows-1252
  definitions[0].type_name = "ftReal";
  definitions[1].tag = "B";
  definitions[1].name = "a=b\\c";
  definitions[1].type_name = "ftBoolean";
  definitions[2].tag = "C";
  definitions[2].name = "year";
  definitions[2].type_name = "ftDate";
  definitions[3].tag = "D";
  CatalogBuilder builder(41);
  builder.Properties().Definitions(definitions);
  for (int i = 0; i < 5; ++i) {
    MovieRecord movie;
    movie.number = i;
    movie.year = i == 2 ? -1 : 1990 + i;
    movie.rating = i * 17;
    movie.custom_values = {i % 2 ? "6.99" : "", i % 3 ? "True" : "", "3/14/05", "\"q\", \r\n"};
    movie.Text(Field::OriginalTitle, "Title " + std::to_string(i));
    if (i == 1) {
      movie.picture = "\x89PNG\r\n\x1a\n";
      movie.picture_name = "p.png";
    }
    builder.Movie(movie);
  }
  return builder.Bytes();
}

Rows ReadCsv(const std::string& path) {
  const auto result =
      fixture::RunProcess(KRX_PYTHON3, {KRX_SOURCE_DIR "/tests/export/read_csv.py", path, ","});
  EXPECT_EQ(result.status, 0) << result.err;
  rapidjson::Document document;
  document.Parse(result.out.data(), result.out.size());
  Rows rows;
  if (!document.IsArray()) return rows;
  for (const auto& row : document.GetArray()) {
    auto& cells = rows.emplace_back();
    for (const auto& cell : row.GetArray())
      cells.emplace_back(cell.GetString(), cell.GetStringLength());
  }
  return rows;
}

// One chosen column: a movie whose value is empty (or not set) stays a row
// of one empty field, "" rather than an empty line, which Python's csv reads
// as a row of no fields.
TEST(ColumnsTest, OneColumnKeepsEveryMovieARow) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  fixture::WriteFile(dir / "awkward.krx", AwkwardCatalog());
  for (const std::string column : {"OriginalTitle", "Comments", "Picture", "Year"}) {
    const std::string csv = dir / (column + ".csv");
    const auto run = fixture::RunKrxExport(
        {dir / "awkward.krx", "-o", csv, "--columns", column, "--overwrite", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Rows rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 6u) << column;
    for (const auto& row : rows) EXPECT_EQ(row.size(), 1u) << column;
    if (column == "Comments") {
      for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], "");
    }
    if (column == "Year") {
      EXPECT_EQ(rows[3][0], "");
      EXPECT_EQ(rows[4][0], "1993");
    }
  }
}

// The chosen columns, in the chosen order, are the whole export's columns of
// those fields under the chosen headings: csv read by Python's csv module,
// jsonl line by line, xlsx by openpyxl.
TEST(ColumnsTest, ChosenColumnsAreTheWholeExportsColumns) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  fixture::WriteFile(dir / "awkward.krx", AwkwardCatalog());
  for (const std::string& catalog : {kSample, dir / "awkward.krx"}) {
    const auto names_run = fixture::RunKrxExport({"--info", "--columns", catalog});
    ASSERT_EQ(names_run.status, 0) << names_run.err;
    const std::vector<std::string> names = fixture::Lines(names_run.out);
    ASSERT_GT(names.size(), 32u);
    // Every name, last first, each under a heading of its own; then a few again.
    std::string list;
    std::vector<std::pair<std::string, std::string>> chosen;  // heading, field
    for (std::size_t i = names.size(); i-- > 0;) {
      const std::string heading = i % 3 == 0 ? names[i] : "h" + std::to_string(i) + ",=";
      list += (list.empty() ? "" : ",") + (heading == names[i] ? "" : Escaped(heading) + "=") +
              Escaped(names[i]);
      chosen.emplace_back(heading, names[i]);
    }
    list += ",again=" + Escaped(names[8]) + ",again2=" + Escaped(names.back());
    chosen.emplace_back("again", names[8]);
    chosen.emplace_back("again2", names.back());

    // csv
    const std::vector<std::string> pictures = {"--pictures", dir / "covers", "--overwrite"};
    std::vector<std::string> whole_args = {catalog, "-o", dir / "whole.csv"};
    std::vector<std::string> chosen_args = {catalog, "-o", dir / "chosen.csv", "--columns", list};
    whole_args.insert(whole_args.end(), pictures.begin(), pictures.end());
    chosen_args.insert(chosen_args.end(), pictures.begin(), pictures.end());
    ASSERT_EQ(fixture::RunKrxExport(whole_args).status, 0);
    const auto run = fixture::RunKrxExport(chosen_args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Rows whole = ReadCsv(dir / "whole.csv");
    const Rows picked = ReadCsv(dir / "chosen.csv");
    ASSERT_EQ(whole.size(), picked.size()) << catalog;
    ASSERT_EQ(whole.front(), names) << catalog;  // the names --info lists are the headings
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < names.size(); ++i) place[names[i]] = i;
    ASSERT_EQ(picked.front().size(), chosen.size());
    for (std::size_t c = 0; c < chosen.size(); ++c) {
      EXPECT_EQ(picked.front()[c], chosen[c].first);
      for (std::size_t r = 1; r < whole.size(); ++r) {
        EXPECT_EQ(picked[r][c], whole[r][place[chosen[c].second]])
            << catalog << " row " << r << " " << chosen[c].second;
      }
    }

    // jsonl: the values as the whole export types them
    const auto whole_lines = fixture::RunKrxExport({catalog, "-f", "jsonl"});
    const auto chosen_lines = fixture::RunKrxExport({catalog, "-f", "jsonl", "--columns", list});
    ASSERT_EQ(chosen_lines.status, 0) << chosen_lines.err;
    const rapidjson::Document document = fixture::ParseJson(fixture::RunKrxExport({catalog}).out);
    const auto& definitions = document["custom_fields"]["definitions"];
    const std::vector<std::string> full = fixture::Lines(whole_lines.out);
    const std::vector<std::string> lines = fixture::Lines(chosen_lines.out);
    ASSERT_EQ(full.size(), lines.size());
    for (std::size_t m = 0; m < full.size(); ++m) {
      const rapidjson::Document movie = fixture::ParseJson(full[m]);
      const rapidjson::Document line = fixture::ParseJson(lines[m]);
      ASSERT_EQ(line.MemberCount(), chosen.size());
      std::size_t c = 0;
      for (auto member = line.MemberBegin(); member != line.MemberEnd(); ++member) {
        const auto& [heading, field] = chosen[c++];
        EXPECT_EQ(fixture::StringOf(member->name), heading);
        const rapidjson::Value* expected = nullptr;
        rapidjson::Value null;
        if (movie.HasMember(field.c_str())) expected = &movie[field.c_str()];
        for (const auto& definition : definitions.GetArray()) {
          if (fixture::StringOf(definition["column"]) == field) {
            expected = &movie["custom"][definition["key"]];
          }
        }
        if (field == "Picture")
          expected = movie["picture"].IsNull() ? &null : &movie["picture"]["file"];
        ASSERT_NE(expected, nullptr) << field;
        EXPECT_TRUE(member->value == *expected) << catalog << " movie " << m << " " << field;
      }
    }
  }
}

TEST(ColumnsTest, TheWorkbookHoldsTheChosenColumnsTyped) {
  if (std::string_view(KRX_OPENPYXL_PYTHON).empty()) GTEST_SKIP() << "openpyxl not found";
  if (FindFormat("xlsx") == nullptr || !FindFormat("xlsx")->available) GTEST_SKIP();
  TempDir dir;
  ASSERT_EQ(fixture::RunKrxExport({kSample, "-o", dir / "whole.xlsx"}).status, 0);
  const auto run = fixture::RunKrxExport(
      {kSample, "-o", dir / "chosen.xlsx", "--columns", "Seen,Title=OriginalTitle,Rating,Date"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto read = [&](const std::string& path) {
    const auto result = fixture::RunProcess(KRX_OPENPYXL_PYTHON,
                                            {KRX_SOURCE_DIR "/tests/export/read_xlsx.py", path});
    EXPECT_EQ(result.status, 0) << result.err;
    rapidjson::Document document;
    document.Parse(result.out.data(), result.out.size());
    return document;
  };
  const rapidjson::Document whole = read(dir / "whole.xlsx");
  const rapidjson::Document chosen = read(dir / "chosen.xlsx");
  const auto& whole_rows = whole["sheets"][0]["rows"];
  const auto& chosen_rows = chosen["sheets"][0]["rows"];
  ASSERT_EQ(whole_rows.Size(), chosen_rows.Size());
  std::map<std::string, rapidjson::SizeType> place;
  for (rapidjson::SizeType c = 0; c < whole_rows[0].Size(); ++c) {
    place[std::string(fixture::StringOf(whole_rows[0][c][1]))] = c;
  }
  const std::pair<const char*, const char*> columns[] = {
      {"Seen", "Seen"}, {"Title", "OriginalTitle"}, {"Rating", "Rating"}, {"Date", "Date"}};
  ASSERT_EQ(chosen_rows[0].Size(), std::size(columns));
  for (rapidjson::SizeType c = 0; c < std::size(columns); ++c) {
    EXPECT_EQ(fixture::StringOf(chosen_rows[0][c][1]), columns[c].first);
    for (rapidjson::SizeType r = 1; r < whole_rows.Size(); ++r) {
      // The cell's type, value and number format, as in the whole workbook.
      EXPECT_TRUE(chosen_rows[r][c] == whole_rows[r][place.at(columns[c].second)])
          << "row " << r << " " << columns[c].second;
    }
  }
}

TEST(ColumnsTest, AnUnknownFieldIsAUsageErrorThatNamesTheKnownOnes) {
  TempDir dir;
  const auto run = fixture::RunKrxExport(
      {kSample, "-o", dir / "out.csv", "--columns", "Title=OriginalTitle,Seen,Rated"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "krxexport: --columns: the catalog has no field \"Rated\"; its fields are Number, "
            "Checked, MediaLabel, MediaType, Source, Date, Borrower, Rating, OriginalTitle, "
            "TranslatedTitle, Director, Producer, Country, Category, Year, Length, Actors, URL, "
            "Description, Comments, VideoFormat, VideoBitrate, AudioFormat, AudioBitrate, "
            "Resolution, Framerate, Languages, Subtitles, Size, Disks, ColorTag, Bought, Format, "
            "Price, Seen, Picture\nTry 'krxexport --help' for the options.\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  // A tag is no column name; a field of another case is none either.
  for (const char* list : {"title", "FormattedTitle", "price"}) {
    EXPECT_EQ(fixture::RunKrxExport({kSample, "-f", "jsonl", "--columns", list}).status, 2) << list;
  }
  // Of very many names, the message gives some and says how to list them all.
  std::vector<DefinitionRecord> definitions(100);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    definitions[i].tag.append("f").append(std::to_string(i));
  }
  fixture::WriteFile(dir / "many.krx",
                     CatalogBuilder(41).Properties().Definitions(definitions).Bytes());
  const auto many = fixture::RunKrxExport({dir / "many.krx", "-f", "csv", "--columns", "nope"});
  EXPECT_EQ(many.status, 2);
  EXPECT_NE(many.err.find(", f0, f1, f10, "), std::string::npos) << many.err;
  EXPECT_NE(many.err.find(" and 72 more (krxexport --info --columns lists them all)\n"),
            std::string::npos)
      << many.err;
}

TEST(ColumnsTest, OnlyTheTableFormatsAndThePageTakeColumns) {
  for (const char* format : {"json", "letterboxd"}) {
    const auto run = fixture::RunKrxExport({kSample, "-f", format, "--columns", "Year"});
    EXPECT_EQ(run.status, 2) << format;
    EXPECT_NE(run.err.find("--columns is an option of --format jsonl, csv, html or xlsx"),
              std::string::npos)
        << run.err;
  }
  // With --info it lists the names and takes no list.
  const auto listed = fixture::RunKrxExport({"--info", "--columns", kSample});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("Number\nChecked\nMediaLabel\n")) << listed.out;
  EXPECT_TRUE(listed.out.ends_with("\nColorTag\nBought\nFormat\nPrice\nSeen\nPicture\n"));
  EXPECT_EQ(fixture::RunKrxExport({"--info", "--columns", "Year", kSample}).status, 2);
  const auto json = fixture::RunKrxExport({"--info", "--columns", "-f", "json", kSample});
  EXPECT_TRUE(json.out.starts_with(R"({"columns":["Number","Checked",)")) << json.out;
  EXPECT_TRUE(json.out.ends_with(R"("Price","Seen","Picture"]})"
                                 "\n"))
      << json.out;
}

}  // namespace
}  // namespace krx
