// The letterboxd format: the IDs found in links and texts, the rating scale,
// the optional columns, the movies left out, and every file read back by a
// reader that holds it to the importer's documented layout.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/letterboxd_format.h"
#include "export_fixture.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::TempDir;
using Row = std::map<std::string, std::string>;

const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";

TEST(LetterboxdTest, FindsTheIdsInLinksAndTexts) {
  const struct {
    std::string text;
    std::optional<std::string> imdb;
    std::optional<std::string> tmdb;
  } cases[] = {
      {"https://www.imdb.com/title/tt0111161/", "tt0111161", {}},
      {"http://imdb.com/title/tt12345678/?ref_=x", "tt12345678", {}},
      {"tt1234567", "tt1234567", {}},
      {"seen as tt123456 once", {}, {}},  // six digits
      {"xtt1234567 tt7654321", "tt7654321", {}},
      {"tt1234567a", {}, {}},
      {"ttt1234567", {}, {}},
      {"https://www.themoviedb.org/movie/550-fight-club", {}, "550"},
      {"https://themoviedb.org/movie/603?language=de", {}, "603"},
      {"https://www.themoviedb.org/tv/1399", {}, {}},
      {"https://www.themoviedb.org/movie/", {}, {}},
      {"https://www.themoviedb.org/movie/12ab themoviedb.org/movie/13", {}, "13"},
      {"imdb tt0133093, tmdb themoviedb.org/movie/603", "tt0133093", "603"},
      {"", {}, {}},
      // Hostile and odd links: inside other tokens, other cases, lengths at their limits.
      {"https://www.youtube.com/watch?v=a-tt1234567", {}, {}},
      {"https://youtu.be/x_tt1234567", {}, {}},
      {"https://example.com/tt1234567-b", {}, {}},
      {"https://example.com/tt1234567_b tt2345678", "tt2345678", {}},
      {"https://www.imdb.com/title/TT0111161/", "tt0111161", {}},
      {"https://www.imdb.com/title/Tt0111161", "tt0111161", {}},
      {"tt1234567890", "tt1234567890", {}},  // ten digits
      {"tt12345678901", {}, {}},             // eleven
      {"tt" + std::string(400, '9'), {}, {}},
      {"https://www.imdb.com/title/tt0111161?x=tt2", "tt0111161", {}},
      {"https://imdb.com/find?q=tt%30111161", {}, {}},
      {"tt\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96"
       "\xEF\xBC\x97",
       {},
       {}},  // full-width digits
      {"\xC3\xA9tt1234567 \xE2\x80\x94tt7654321", "tt1234567", {}},
      {"https://www.TheMovieDB.org/Movie/550", {}, "550"},
      {"https://www.themoviedb.org/movie/0550", {}, {}},
      {"https://www.themoviedb.org/movie/123456789-x", {}, "123456789"},
      {"https://www.themoviedb.org/movie/1234567890", {}, {}},
      {"https://www.themoviedb.org/movie/" + std::string(300, '7'), {}, {}},
      {"https://notthemoviedb.org/movie/550 https://themoviedb.org/movie/551", {}, "551"},
      {"https://www.themoviedb.org/movie/550_x", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindImdbId(c.text), c.imdb) << c.text;
    EXPECT_EQ(FindTmdbId(c.text), c.tmdb) << c.text;
  }
}

// Reads `path` with the strict reader; its rows, or none after a failure.
std::vector<Row> ReadStrictly(const std::string& path) {
  const auto result =
      fixture::RunProcess(KRX_PYTHON3, {KRX_SOURCE_DIR "/tests/export/read_letterboxd.py", path});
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

// Definitions a movie can take its IDs, day watched and tags from.
std::vector<DefinitionRecord> Definitions() {
  std::vector<DefinitionRecord> definitions(4);
  definitions[0].tag = "Link";
  definitions[0].type_name = "ftUrl";
  definitions[1].tag = "Notes";
  definitions[1].type_name = "ftText";
  definitions[2].tag = "Seen on";
  definitions[2].type_name = "ftDate";
  definitions[3].tag = "Shelf";
  definitions[3].type_name = "ftList";
  return definitions;
}

TEST(LetterboxdTest, WritesEachMovieInTheImportersTerms) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  struct Case {
    const char* label;
    void (*set)(MovieRecord&);
    Row expected;  // the columns that differ from the defaults; none: left out
  };
  const Row defaults = {{"Title", "T"}, {"Year", ""},   {"Directors", ""},   {"Rating10", ""},
                        {"imdbID", ""}, {"tmdbID", ""}, {"WatchedDate", ""}, {"Tags", ""}};
  const Case cases[] = {
      {"the original title", [](MovieRecord&) {}, {}},
      {"the translated title where the original is empty",
       [](MovieRecord& m) {
         m.Text(Field::OriginalTitle, "").Text(Field::TranslatedTitle, "\xdc");
       },
       {{"Title", "\xc3\x9c"}}},
      {"the original title first",
       [](MovieRecord& m) { m.Text(Field::TranslatedTitle, "other"); },
       {}},
      {"a quoted title, a year, directors",
       [](MovieRecord& m) {
         m.Text(Field::OriginalTitle, "\"A\", \r\nB").Text(Field::Director, "X, Y");
         m.year = 1999;
       },
       {{"Title", "\"A\", \r\nB"}, {"Year", "1999"}, {"Directors", "X, Y"}}},
      {"a year not of four digits", [](MovieRecord& m) { m.year = 999; }, {}},
      {"year 10000", [](MovieRecord& m) { m.year = 10000; }, {}},
      {"year 1000", [](MovieRecord& m) { m.year = 1000; }, {{"Year", "1000"}}},
      {"rating 0 is none", [](MovieRecord& m) { m.rating = 0; }, {}},
      {"rating not set", [](MovieRecord& m) { m.rating = -1; }, {}},
      {"a negative rating is none", [](MovieRecord& m) { m.rating = -15; }, {}},
      {"rating 0.1 is 1", [](MovieRecord& m) { m.rating = 1; }, {{"Rating10", "1"}}},
      {"rating 1.4 is 1", [](MovieRecord& m) { m.rating = 14; }, {{"Rating10", "1"}}},
      {"rating 1.5 is 2", [](MovieRecord& m) { m.rating = 15; }, {{"Rating10", "2"}}},
      {"rating 9.4 is 9", [](MovieRecord& m) { m.rating = 94; }, {{"Rating10", "9"}}},
      {"rating 9.5 is 10", [](MovieRecord& m) { m.rating = 95; }, {{"Rating10", "10"}}},
      {"rating 10.0 is 10", [](MovieRecord& m) { m.rating = 100; }, {{"Rating10", "10"}}},
      {"rating 25.0 is 10", [](MovieRecord& m) { m.rating = 250; }, {{"Rating10", "10"}}},
      {"the IDs from the URL field",
       [](MovieRecord& m) {
         m.Text(Field::URL, "https://www.imdb.com/title/tt0111161/");
         m.custom_values[0] = "https://www.imdb.com/title/tt7777777/";
       },
       {{"imdbID", "tt0111161"}}},
      {"else from a URL custom field, then a text one",
       [](MovieRecord& m) {
         m.custom_values[0] = "https://www.themoviedb.org/movie/278";
         m.custom_values[1] = "IMDb tt0068646";
       },
       {{"imdbID", "tt0068646"}, {"tmdbID", "278"}}},
      {"not from a list field",
       [](MovieRecord& m) { m.custom_values[3] = "tt0068646"; },
       {{"Tags", "tt0068646"}}},
      {"an ID without a title",
       [](MovieRecord& m) {
         m.Text(Field::OriginalTitle, "");
         m.custom_values[1] = "tt0068646";
       },
       {{"Title", ""}, {"imdbID", "tt0068646"}}},
      {"the day watched and the tags",
       [](MovieRecord& m) {
         m.custom_values[2] = "3/14/05";
         m.custom_values[3] = "DVD";
       },
       {{"WatchedDate", "2005-03-14"}, {"Tags", "DVD"}}},
      {"neither a title nor an ID",
       [](MovieRecord& m) { m.Text(Field::OriginalTitle, "").Text(Field::URL, "tt123"); },
       {{"left out", ""}}},
  };
  CatalogBuilder builder(41);
  builder.Properties().Definitions(Definitions());
  std::vector<Row> expected;
  for (const Case& c : cases) {
    MovieRecord movie;
    movie.rating = -1;
    movie.year = -1;
    movie.custom_values.assign(4, "");
    movie.Text(Field::OriginalTitle, "T");
    c.set(movie);
    builder.Movie(movie);
    if (c.expected.contains("left out")) continue;
    Row row = defaults;
    for (const auto& [column, value] : c.expected) row[column] = value;
    expected.push_back(row);
  }
  TempDir dir;
  fixture::WriteFile(dir / "c.krx", builder.Bytes());
  const auto run = fixture::RunKrxExport({dir / "c.krx", "-f", "letterboxd", "-o", dir / "c.csv",
                                          "--watched-date", "Seen on", "--tags", "Shelf"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "krxexport: warning: 1 movie left out: no title and no IMDb or TMDb ID\n");
  const std::vector<Row> rows = ReadStrictly(dir / "c.csv");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << cases[i].label;
  // Without the options, no WatchedDate and no Tags.
  ASSERT_EQ(
      fixture::RunKrxExport({dir / "c.krx", "-f", "letterboxd", "-o", dir / "plain.csv"}).status,
      0);
  EXPECT_TRUE(fixture::ReadFile(dir / "plain.csv")
                  .starts_with("Title,Year,Directors,Rating10,imdbID,tmdbID\r\n\"T\","));
}

TEST(LetterboxdTest, TheOptionsNameFieldsOfTheRightKind) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"--watched-date", "Date"}, ""},
      {{"--watched-date", "Bought"}, ""},
      {{"--watched-date", "Year"},
       "krxexport: --watched-date needs a date field; \"Year\" is not one\n"},
      {{"--watched-date", "Format"},
       "krxexport: --watched-date needs a date field; \"Format\" is not one\n"},
      {{"--watched-date", "Picture"},
       "krxexport: --watched-date needs a date field; \"Picture\" is not one\n"},
      {{"--tags", "Category"}, ""},
      {{"--tags", "Seen"}, ""},
      {{"--tags", "Genre"},
       "krxexport: --tags: the catalog has no field \"Genre\"; its fields are"},
      {{"--watched-date", ""}, "krxexport: --watched-date needs a field name\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{kSample, "-f", "letterboxd"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = fixture::RunKrxExport(arguments);
    EXPECT_EQ(run.status, c.error.empty() ? 0 : 2) << c.arguments[1];
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
  }
  EXPECT_EQ(fixture::RunKrxExport({kSample, "-f", "csv", "--tags", "Category"}).status, 2);
}

// The sample and a large generated catalog: every row reads back through
// the strict reader as the movie it came from, the left-out ones counted.
TEST(LetterboxdTest, LargeCatalogsReadBackStrictly) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  ASSERT_EQ(fixture::RunKrxExport({kSample, "-f", "letterboxd", "-o", dir / "sample.csv",
                                   "--watched-date", "Bought", "--tags", "Format"})
                .status,
            0);
  EXPECT_EQ(ReadStrictly(dir / "sample.csv").size(), 30u);

  constexpr int kMovies = 5000;
  std::mt19937 random(29);
  const auto pick = [&](int below) { return static_cast<int>(random() % below); };
  const std::string awkward[] = {"", "a\"b", "x, y", "line\r\nbreak", "caf\xe9 \x80", " "};
  CatalogBuilder builder(41);
  builder.Properties().Definitions(Definitions());
  std::vector<Row> expected;
  int left_out = 0;
  for (int i = 0; i < kMovies; ++i) {
    MovieRecord movie;
    movie.custom_values.assign(4, "");
    std::string title = pick(10) == 0 ? "" : "Film " + std::to_string(i) + awkward[pick(6)];
    movie.Text(Field::OriginalTitle, title);
    movie.Text(Field::Director, awkward[pick(6)]);
    movie.year = pick(4) == 0 ? -1 : 1880 + pick(200);
    movie.rating = pick(12) * 10 - 10 + pick(10);
    std::string imdb;
    std::string tmdb;
    switch (pick(4)) {
      case 0:
        imdb = "tt" + std::to_string(1000000 + pick(9000000));
        movie.Text(Field::URL, "https://www.imdb.com/title/" + imdb + "/");
        break;
      case 1:
        tmdb = std::to_string(1 + pick(900000));
        movie.custom_values[0] = "https://www.themoviedb.org/movie/" + tmdb + "-x";
        break;
      case 2:
        imdb = "tt" + std::to_string(10000000 + pick(9000000));
        movie.custom_values[1] = "see " + imdb;
        break;
      default:
        break;
    }
    builder.Movie(movie);
    if (title.empty() && imdb.empty() && tmdb.empty()) {
      ++left_out;
      continue;
    }
    expected.push_back({{"imdbID", imdb}, {"tmdbID", tmdb}});
  }
  fixture::WriteFile(dir / "large.krx", builder.Bytes());
  const auto run =
      fixture::RunKrxExport({dir / "large.krx", "-f", "letterboxd", "-o", dir / "large.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "krxexport: warning: " + std::to_string(left_out) +
                         " movies left out: no title and no IMDb or TMDb ID\n");
  const std::vector<Row> rows = ReadStrictly(dir / "large.csv");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("imdbID"), expected[i].at("imdbID")) << i;
    EXPECT_EQ(rows[i].at("tmdbID"), expected[i].at("tmdbID")) << i;
  }
}

}  // namespace
}  // namespace krx
