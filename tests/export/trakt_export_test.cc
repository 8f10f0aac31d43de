// The trakt format: the IDs by the letterboxd format's rule, the rating
// scale, the day watched, the movies left out, read back by a reader that
// holds the file to the importer's documented columns.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export_fixture.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::TempDir;
using Row = std::map<std::string, std::string>;

std::vector<Row> ReadAsTrakt(const std::string& path) {
  const auto result =
      fixture::RunProcess(KRX_PYTHON3, {KRX_SOURCE_DIR "/tests/export/read_trakt.py", path});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<Row> rows;
  rapidjson::Document document;
  document.Parse(result.out.data(), result.out.size());
  if (!document.IsArray()) return rows;
  for (const auto& object : document.GetArray()) {
    Row& row = rows.emplace_back();
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
      row[std::string(fixture::StringOf(member->name))] =
          std::string(fixture::StringOf(member->value));
    }
  }
  return rows;
}

TEST(TraktTest, WritesEachMovieInTheImportersColumns) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  struct Case {
    const char* label;
    void (*set)(MovieRecord&);
    Row expected;  // the columns that differ from the defaults; none: left out
  };
  const Row defaults = {{"imdb_id", "tt0111161"},
                        {"tmdb_id", ""},
                        {"type", "movie"},
                        {"watched_at", ""},
                        {"rating", ""}};
  const Case cases[] = {
      {"the IMDb ID from the URL field", [](MovieRecord&) {}, {}},
      {"the URL field first",
       [](MovieRecord& m) { m.custom_values[0] = "https://www.imdb.com/title/tt7777777/"; },
       {}},
      {"both IDs, from a URL custom field and a text one",
       [](MovieRecord& m) {
         m.Text(Field::URL, "");
         m.custom_values[0] = "https://www.themoviedb.org/movie/278";
         m.custom_values[1] = "IMDb tt0068646, \"quoted\"";
       },
       {{"imdb_id", "tt0068646"}, {"tmdb_id", "278"}}},
      {"a TMDb ID alone",
       [](MovieRecord& m) { m.Text(Field::URL, "https://www.themoviedb.org/movie/550-x"); },
       {{"imdb_id", ""}, {"tmdb_id", "550"}}},
      {"rating 1.4 is 1", [](MovieRecord& m) { m.rating = 14; }, {{"rating", "1"}}},
      {"rating 1.5 is 2", [](MovieRecord& m) { m.rating = 15; }, {{"rating", "2"}}},
      {"rating 9.5 is 10", [](MovieRecord& m) { m.rating = 95; }, {{"rating", "10"}}},
      {"rating 0 is none", [](MovieRecord& m) { m.rating = 0; }, {}},
      {"the day watched at noon UTC",
       [](MovieRecord& m) { m.custom_values[2] = "3/14/05"; },
       {{"watched_at", "2005-03-14T12:00:00Z"}}},
      {"a title without an ID",
       [](MovieRecord& m) {
         m.Text(Field::URL, "tt123").Text(Field::OriginalTitle, "Title, \"quoted\"");
       },
       {{"left out", ""}}},
  };
  std::vector<DefinitionRecord> definitions(3);
  definitions[0].tag = "Link";
  definitions[0].type_name = "ftUrl";
  definitions[1].tag = "Notes";
  definitions[1].type_name = "ftText";
  definitions[2].tag = "Seen on";
  definitions[2].type_name = "ftDate";
  CatalogBuilder builder(41);
  builder.Properties().Definitions(definitions);
  std::vector<Row> expected;
  for (const Case& c : cases) {
    MovieRecord movie;
    movie.rating = -1;
    movie.custom_values.assign(3, "");
    movie.Text(Field::OriginalTitle, "T").Text(Field::URL, "https://www.imdb.com/title/tt0111161/");
    c.set(movie);
    builder.Movie(movie);
    if (c.expected.contains("left out")) continue;
    Row row = defaults;
    for (const auto& [column, value] : c.expected) row[column] = value;
    expected.push_back(row);
  }
  TempDir dir;
  fixture::WriteFile(dir / "c.krx", builder.Bytes());
  auto run = fixture::RunKrxExport(
      {dir / "c.krx", "-f", "trakt", "-o", dir / "c.csv", "--watched-date", "Seen on"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "krxexport: warning: 1 movie left out: no IMDb or TMDb ID\n");
  const std::vector<Row> rows = ReadAsTrakt(dir / "c.csv");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << cases[i].label;
  // Without --watched-date, no watched_at column.
  run = fixture::RunKrxExport({dir / "c.krx", "-f", "trakt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("imdb_id,tmdb_id,type,rating\r\ntt0111161,,movie,\r\n"))
      << run.out;
}

TEST(TraktTest, TakesTheDayWatchedAlone) {
  const std::string sample = KRX_SOURCE_DIR "/examples/sample.krx";
  EXPECT_EQ(fixture::RunKrxExport({sample, "-f", "trakt", "--watched-date", "Bought"}).status, 0);
  const auto tags = fixture::RunKrxExport({sample, "-f", "trakt", "--tags", "Category"});
  EXPECT_EQ(tags.status, 2);
  EXPECT_TRUE(tags.err.starts_with("krxexport: --tags is an option of --format letterboxd\n"))
      << tags.err;
  const auto year = fixture::RunKrxExport({sample, "-f", "trakt", "--watched-date", "Year"});
  EXPECT_EQ(year.status, 2);
  EXPECT_TRUE(
      year.err.starts_with("krxexport: --watched-date needs a date field; \"Year\" is not one\n"))
      << year.err;
}

}  // namespace
}  // namespace krx
