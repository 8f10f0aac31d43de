// The letterboxd format: the IDs found in links and texts, the rating scale,
// the optional columns, the movies left out, and every file read back by a
// reader that holds it to the importer's documented layout.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/letterboxd_format.h"
#include "export/output_parts.h"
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

// Reads the parts of one export with the strict reader, which also reads
// each as the importer does (backslash escapes); their rows, or none after a
// failure.
std::vector<Row> ReadStrictly(const std::vector<std::string>& parts) {
  std::vector<std::string> arguments{KRX_SOURCE_DIR "/tests/export/read_letterboxd.py"};
  arguments.insert(arguments.end(), parts.begin(), parts.end());
  const auto result = fixture::RunProcess(KRX_PYTHON3, arguments);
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

// The parts of the export to `path` that exist: path, then PATH-2.csv and on.
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t number = 1;; ++number) {
    const std::string part = OutputParts::PartName(path, number);
    if (!std::filesystem::exists(part)) return parts;
    parts.push_back(part);
  }
}

// The windows-1252 texts of these tests in UTF-8.
std::string Utf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    if (c == '\xe9') {
      utf8 += "\xc3\xa9";
    } else if (c == '\x80') {
      utf8 += "\xe2\x82\xac";
    } else {
      utf8 += c;
    }
  }
  return utf8;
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
      {"backslashes, before a quote and at the end",
       [](MovieRecord& m) {
         m.Text(Field::OriginalTitle, "Back\\slash \\\"q\\\" \\");
         m.Text(Field::Director, "\\\\n\r\n\"");
       },
       {{"Title", "Back\\slash \\\"q\\\" \\"}, {"Directors", "\\\\n\r\n\""}}},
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
  const std::vector<Row> rows = ReadStrictly({dir / "c.csv"});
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
  EXPECT_EQ(ReadStrictly({dir / "sample.csv"}).size(), 30u);

  constexpr int kMovies = 20000;
  std::mt19937 random(29);
  const auto pick = [&](int below) { return static_cast<int>(random() % below); };
  const std::string awkward[] = {
      "", "a\"b", "x, y", "line\r\nbreak", "caf\xe9 \x80", "back\\slash", "\\\"", "end \\", " "};
  CatalogBuilder builder(41);
  builder.Properties().Definitions(Definitions());
  std::vector<Row> expected;
  int left_out = 0;
  for (int i = 0; i < kMovies; ++i) {
    MovieRecord movie;
    movie.custom_values.assign(4, "");
    std::string title =
        pick(10) == 0 ? "" : "Film " + std::to_string(i) + " of a large catalog" + awkward[pick(9)];
    movie.Text(Field::OriginalTitle, title);
    movie.Text(Field::Director, awkward[pick(9)]);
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
    expected.push_back({{"Title", Utf8(title)}, {"imdbID", imdb}, {"tmdbID", tmdb}});
  }
  fixture::WriteFile(dir / "large.krx", builder.Bytes());
  const auto run =
      fixture::RunKrxExport({dir / "large.krx", "-f", "letterboxd", "-o", dir / "large.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "krxexport: warning: " + std::to_string(left_out) +
                         " movies left out: no title and no IMDb or TMDb ID\n");
  const std::vector<std::string> parts = PartsOf(dir / "large.csv");
  EXPECT_GE(parts.size(), 2u);
  const std::vector<Row> rows = ReadStrictly(parts);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("Title"), expected[i].at("Title")) << i;
    EXPECT_EQ(rows[i].at("imdbID"), expected[i].at("imdbID")) << i;
    EXPECT_EQ(rows[i].at("tmdbID"), expected[i].at("tmdbID")) << i;
  }
}

// A catalog whose letterboxd output (no options) is
// `bytes` long: titles of 200 bytes, the last one shortened to fit and
// ending in "\xc3\xa9\xe2\x82\xac" (two multi-byte characters). Each row is
// the title's UTF-8 and 19 bytes: the quotes, five empty fields, CR LF.
std::string CatalogOfSize(std::uint64_t bytes) {
  constexpr std::uint64_t kHeader = 45;  // "Title,Year,Directors,Rating10,imdbID,tmdbID\r\n"
  constexpr std::uint64_t kRow = 19;
  constexpr std::uint64_t kTitle = 200;
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  std::uint64_t left = bytes - kHeader;
  for (int i = 0; left > 0; ++i) {
    MovieRecord movie;
    movie.rating = -1;
    movie.year = -1;
    // The last row takes what is left, unless that would leave too little for one.
    const std::uint64_t row = left >= 2 * kRow + kTitle + 10 ? kRow + kTitle : left;
    std::string title = std::to_string(i) + " ";
    title.resize(row - kRow - 5, 'x');
    title += "\xe9\x80";  // 2 + 3 bytes in UTF-8
    movie.Text(Field::OriginalTitle, title);
    builder.Movie(movie);
    left -= row;
  }
  return builder.Bytes();
}

// The parts at the threshold: an output of the limit's size is one file, a
// byte more makes two, each at most the limit, each with the header and whole
// rows; on standard output the limit passes and a byte more is refused with
// nothing written.
TEST(LetterboxdTest, PartsAtTheLimit) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  const std::string header = "Title,Year,Directors,Rating10,imdbID,tmdbID\r\n";
  const struct {
    std::uint64_t bytes;
    std::size_t parts;
  } cases[] = {
      {kLetterboxdFileLimit - 1, 1},
      {kLetterboxdFileLimit, 1},
      {kLetterboxdFileLimit + 1, 2},
      {2 * kLetterboxdFileLimit + 7, 3},  // whole rows: two limits and 7 bytes take three
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    TempDir dir;
    fixture::WriteFile(dir / "c.krx", CatalogOfSize(c.bytes));
    const auto run =
        fixture::RunKrxExport({dir / "c.krx", "-f", "letterboxd", "-o", dir / "films.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> parts = PartsOf(dir / "films.csv");
    std::uint64_t total = 0;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string text = fixture::ReadFile(parts[i]);
      EXPECT_LE(text.size(), kLetterboxdFileLimit) << parts[i];
      EXPECT_TRUE(text.starts_with(header)) << parts[i];
      EXPECT_TRUE(text.ends_with("\xc3\xa9\xe2\x82\xac\",\"\",\"\",\"\",\"\",\"\"\r\n"))
          << parts[i];
      total += text.size() - (i > 0 ? header.size() : 0);
      rows += fixture::Lines(text).size() - 1;
    }
    EXPECT_EQ(parts.size(), c.parts);
    EXPECT_EQ(total, c.bytes);
    EXPECT_EQ(ReadStrictly(parts).size(), rows);

    const auto streamed = fixture::RunKrxExport({dir / "c.krx", "-f", "letterboxd"});
    if (c.bytes <= kLetterboxdFileLimit) {
      EXPECT_EQ(streamed.status, 0);
      EXPECT_EQ(streamed.out, fixture::ReadFile(dir / "films.csv"));
    } else {
      EXPECT_EQ(streamed.status, 2);
      EXPECT_EQ(streamed.out, "");
      EXPECT_TRUE(streamed.err.starts_with(
          "krxexport: the letterboxd output passes 1,000,000 bytes, the most its importer takes "
          "in one file: give -o FILE to have it written as several files\n"))
          << streamed.err;
    }
  }
}

// The parts appear together or not at all: an existing part is kept unless
// --overwrite, and the parts of an earlier, longer export are removed with it
// or else kept and warned of.
TEST(LetterboxdTest, PartsArePublishedTogether) {
  TempDir dir;
  fixture::WriteFile(dir / "long.krx", CatalogOfSize(2 * kLetterboxdFileLimit + 7));
  fixture::WriteFile(dir / "short.krx", CatalogOfSize(1000));
  const auto letterboxd = [&](const std::string& catalog, bool overwrite) {
    std::vector<std::string> arguments{dir / catalog, "-f", "letterboxd", "-o", dir / "f.csv"};
    if (overwrite) arguments.push_back("--overwrite");
    return fixture::RunKrxExport(arguments);
  };
  // A later part there already: nothing is published.
  fixture::WriteFile(dir / "f-3.csv", "mine");
  auto run = letterboxd("long.krx", false);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("f-3.csv\" exists; use --overwrite to replace it"), std::string::npos)
      << run.err;
  EXPECT_EQ(PartsOf(dir / "f.csv").size(), 0u);
  EXPECT_EQ(fixture::ReadFile(dir / "f-3.csv"), "mine");
  // With --overwrite, three parts.
  run = letterboxd("long.krx", true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(PartsOf(dir / "f.csv").size(), 3u);
  // The first part there: refused before anything is read.
  run = letterboxd("short.krx", false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(PartsOf(dir / "f.csv").size(), 3u);
  // A shorter export over it removes the parts it no longer has.
  run = letterboxd("short.krx", true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(PartsOf(dir / "f.csv"), std::vector<std::string>{dir / "f.csv"});
  EXPECT_EQ(fixture::ReadFile(dir / "f.csv").size(), 1000u);
  // Without --overwrite, an earlier part of the new name is kept, and named.
  fixture::WriteFile(dir / "g-2.csv", "old");
  run = fixture::RunKrxExport({dir / "short.krx", "-f", "letterboxd", "-o", dir / "g.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "krxexport: warning: \"" + std::string(dir / "g-2.csv") +
                         "\" is left from an earlier export and is not part of this one; "
                         "--overwrite removes it\n");
  EXPECT_EQ(fixture::ReadFile(dir / "g-2.csv"), "old");
}

// Parts cut at record ends only: never at a line break inside quotes, nor
// after a quote that a backslash escapes; every limit around a record's end
// written in pieces of every size.
TEST(LetterboxdTest, PartsEndAtRecordEndsOnly) {
  const std::string header = "H,I\r\n";
  const std::vector<std::string> records = {"\"a\\\"\r\nb\",\"\\\\\"\r\n",
                                            "\"\\\\\",\"c\r\n\\\"\"\r\n",
                                            "\"\xc3\xa9\xe2\x82\xac\",\"\"\r\n"};
  const std::uint64_t first = header.size() + records[0].size();
  for (const std::uint64_t limit : {first - 1, first, first + 1, first + records[1].size()}) {
    for (const std::size_t piece : {1u, 3u, 1000u}) {
      SCOPED_TRACE(std::to_string(limit) + " " + std::to_string(piece));
      TempDir dir;
      {
        OutputParts parts(dir / "p.csv", false, limit);
        std::string all = header;
        for (const std::string& record : records) all += record;
        for (std::size_t at = 0; at < all.size(); at += piece) parts.Write(all.substr(at, piece));
        parts.Finish();
        parts.Commit();
      }
      // Each part: the header, then the records that fit whole.
      std::vector<std::string> expected;
      std::string part = header;
      std::size_t in_part = 0;
      for (const std::string& record : records) {
        if (in_part > 0 && part.size() + record.size() > limit) {
          expected.push_back(part);
          part = header;
          in_part = 0;
        }
        part += record;
        ++in_part;
      }
      expected.push_back(part);
      const std::vector<std::string> names = PartsOf(dir / "p.csv");
      ASSERT_EQ(names.size(), expected.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(fixture::ReadFile(names[i]), expected[i]) << names[i];
      }
    }
  }
}

TEST(LetterboxdTest, PartNames) {
  const struct {
    std::string_view path;
    std::size_t number;
    std::string_view name;
  } cases[] = {
      {"films.csv", 1, "films.csv"},
      {"films.csv", 2, "films-2.csv"},
      {"a.b/films", 12, "a.b/films-12"},
      {"dir\\f.x.csv", 3, "dir\\f.x-3.csv"},
      {".csv", 2, ".csv-2"},
      {"out/.hidden.csv", 2, "out/.hidden-2.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputParts::PartName(c.path, c.number), c.name);
}

// A generated catalog of 20,000 movies: every movie in exactly one part, in
// order, as its titles in the JSON export say.
TEST(LetterboxdTest, GeneratedCatalogInParts) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  ASSERT_EQ(fixture::RunProcess(MAKE_BENCH_CATALOGS_PATH, {"text", "20000", dir / "c.krx"}).status,
            0);
  const auto json = fixture::RunKrxExport(
      {dir / "c.krx", "-f", "jsonl", "--columns", "OriginalTitle,TranslatedTitle"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> titles;
  for (const std::string& line : fixture::Lines(json.out)) {
    rapidjson::Document movie;
    movie.Parse(line.data(), line.size());
    ASSERT_TRUE(movie.IsObject());
    std::string_view title = fixture::StringOf(movie["OriginalTitle"]);
    if (title.empty()) title = fixture::StringOf(movie["TranslatedTitle"]);
    if (!title.empty()) titles.emplace_back(title);
  }
  ASSERT_EQ(fixture::RunKrxExport({dir / "c.krx", "-f", "letterboxd", "-o", dir / "c.csv"}).status,
            0);
  const std::vector<std::string> parts = PartsOf(dir / "c.csv");
  EXPECT_GE(parts.size(), 2u);
  const std::vector<Row> rows = ReadStrictly(parts);
  ASSERT_EQ(rows.size(), titles.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].at("Title"), titles[i]) << i;
}

TEST(LetterboxdTest, TagsWithoutAWatchedDateAreWarnedOf) {
  const auto run = fixture::RunKrxExport({kSample, "-f", "letterboxd", "--tags", "Category"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "krxexport: warning: --tags without --watched-date: Letterboxd adds tags to diary "
            "entries only, which need a WatchedDate, and drops them otherwise\n");
  EXPECT_EQ(fixture::RunKrxExport(
                {kSample, "-f", "letterboxd", "--tags", "Category", "--watched-date", "Bought"})
                .err,
            "");
}

}  // namespace
}  // namespace krx
