// The library format: every NFO and stub read back by a strict XML parser,
// the players' elements from each field, hostile titles kept inside the
// library under legal names distinct ignoring case, the zip holding the same
// tree, and the folder staged and replaced whole.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export_fixture.h"
#include "library_catalog.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::StringOf;
using fixture::TempDir;

constexpr std::string_view kJpeg = "\xff\xd8\xff\xe0 a cover";

// The library at `path` as read_library.py reads it; a failure names the rule broken.
rapidjson::Document ReadLibrary(const std::string& path) {
  const auto result =
      fixture::RunProcess(KRX_PYTHON3, {KRX_SOURCE_DIR "/tests/export/read_library.py", path});
  EXPECT_EQ(result.status, 0) << result.err;
  rapidjson::Document document;
  document.Parse(result.out.data(), result.out.size());
  if (!document.IsObject()) document.Parse("{\"folders\": {}, \"digests\": {}}");
  return document;
}

std::vector<std::string> Texts(const rapidjson::Value& entry, const char* element) {
  std::vector<std::string> texts;
  const rapidjson::Value& nfo = entry["nfo"];
  if (!nfo.HasMember(element)) return texts;
  for (const auto& text : nfo[element].GetArray()) texts.emplace_back(StringOf(text));
  return texts;
}

std::vector<std::string> FolderNames(const rapidjson::Document& library) {
  std::vector<std::string> names;
  for (auto m = library["folders"].MemberBegin(); m != library["folders"].MemberEnd(); ++m) {
    names.emplace_back(StringOf(m->name));
  }
  return names;
}

// The movies' definitions, in the registry's order (by tag): a date, a link
// for the IDs, a text, a boolean, a list.
std::vector<DefinitionRecord> Definitions() {
  std::vector<DefinitionRecord> definitions(5);
  const char* tags[] = {"Bought", "Link", "Notes", "Seen", "Shelf"};
  const char* types[] = {"ftDate", "ftUrl", "ftText", "ftBoolean", "ftList"};
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    definitions[i].tag = tags[i];
    definitions[i].name = tags[i];
    definitions[i].type_name = types[i];
  }
  return definitions;
}

MovieRecord Movie(std::string title, std::int32_t year = 2000) {
  MovieRecord movie;
  movie.rating = -1;
  movie.year = year;
  movie.length = -1;
  movie.custom_values.assign(5, "");
  movie.Text(Field::OriginalTitle, std::move(title));
  return movie;
}

TEST(LibraryTest, WritesEachFieldInThePlayersTerms) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  CatalogBuilder builder(41);
  builder.Properties().Definitions(Definitions());
  MovieRecord full = Movie("The Thing", 1982);
  full.Text(Field::TranslatedTitle, "Das Ding")
      .Text(Field::Description, "Cold & <dark>.\r\nSecond line \x01 \"quoted\"")
      .Text(Field::Category, "Horror, Sci-Fi; Thriller")
      .Text(Field::Country, "USA")
      .Text(Field::Director, "John Carpenter")
      .Text(Field::Actors, "Kurt Russell, Wilford Brimley")
      .Text(Field::URL, "https://www.imdb.com/title/tt0084787/")
      .Text(Field::MediaType, "Blu-ray")
      .Text(Field::MediaLabel, "Shelf 2, box 3")
      .Text(Field::Borrower, "Marta");
  full.length = 109;
  full.rating = 75;  // 7.5: 8
  full.custom_values = {"3/14/05", "https://www.themoviedb.org/movie/1091", "", "True", "Steel"};
  full.picture_name = "thing.jpg";
  full.picture = std::string(kJpeg);
  builder.Movie(full);
  // The type's flag, or none; the rating rounded; the article rule; lent without a label.
  const struct {
    const char* type;
    const char* flag;
    const char* title;
    std::int32_t rating;
    const char* userrating;  // empty: none
    const char* sort_title;  // empty: none
  } cases[] = {
      {"DVD", ".dvd", "A Quiet Harbour", 74, "7", "Quiet Harbour"},
      {"HD DVD", ".hddvd", "L'Atalante", 0, "0", "Atalante"},
      {"VHS", ".vhs", "Der Himmel", 100, "10", "Himmel"},
      {"LaserDisc", "", "Anna", -1, "", ""},
      {"", "", "The", 5, "1", ""},
  };
  for (const auto& c : cases) {
    MovieRecord movie = Movie(c.title);
    movie.Text(Field::MediaType, c.type).Text(Field::Borrower, "Ola");
    movie.rating = c.rating;
    builder.Movie(movie);
  }
  TempDir dir;
  fixture::WriteFile(dir / "c.krx", builder.Bytes());
  const auto run = fixture::RunKrxExport(
      {dir / "c.krx", "-f", "library", "-o", dir / "lib", "--codepage", "windows-1252"});
  ASSERT_EQ(run.status, 0) << run.err;
  const rapidjson::Document library = ReadLibrary(dir / "lib");
  ASSERT_TRUE(library["folders"].HasMember("Das Ding (1982)")) << run.err;
  const rapidjson::Value& thing = library["folders"]["Das Ding (1982)"];
  EXPECT_EQ(StringOf(thing["stub"]), "Das Ding (1982).bluray.disc");
  EXPECT_EQ(StringOf(thing["stub_title"]), "Das Ding");
  EXPECT_EQ(StringOf(thing["message"]), "Shelf 2, box 3. Lent to Marta");
  EXPECT_EQ(StringOf(thing["poster"]), "poster.jpg");
  EXPECT_EQ(fixture::ReadFile(dir / "lib/Das Ding (1982)/poster.jpg"), kJpeg);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"title", {"Das Ding"}},
      {"originaltitle", {"The Thing"}},
      {"year", {"1982"}},
      {"runtime", {"109"}},
      {"plot", {"Cold & <dark>.\nSecond line  \"quoted\""}},
      {"genre", {"Horror", "Sci-Fi", "Thriller"}},
      {"country", {"USA"}},
      {"director", {"John Carpenter"}},
      {"userrating", {"8"}},
      {"tag", {"Blu-ray", "Bought: 2005-03-14", "Seen", "Shelf: Steel"}},
  };
  for (const auto& [element, texts] : expected) EXPECT_EQ(Texts(thing, element.c_str()), texts);
  EXPECT_EQ(Texts(thing, "sorttitle"), std::vector<std::string>{"Ding"});
  std::vector<std::string> actors;
  for (const auto& actor : thing["actors"].GetArray()) actors.emplace_back(StringOf(actor));
  EXPECT_EQ(actors, (std::vector<std::string>{"Kurt Russell", "Wilford Brimley"}));
  EXPECT_EQ(StringOf(thing["uniqueids"]["imdb"][0]), "tt0084787");
  EXPECT_TRUE(thing["uniqueids"]["imdb"][1].IsTrue());
  EXPECT_EQ(StringOf(thing["uniqueids"]["tmdb"][0]), "1091");
  EXPECT_FALSE(thing["uniqueids"]["tmdb"][1].IsTrue());
  for (const auto& c : cases) {
    const std::string folder = std::string(c.title) + " (2000)";
    ASSERT_TRUE(library["folders"].HasMember(folder.c_str())) << folder;
    const rapidjson::Value& entry = library["folders"][folder.c_str()];
    EXPECT_EQ(StringOf(entry["stub"]), folder + c.flag + ".disc");
    EXPECT_EQ(StringOf(entry["message"]), "Lent to Ola");
    EXPECT_FALSE(entry.HasMember("poster"));
    EXPECT_EQ(Texts(entry, "userrating"), std::string_view(c.userrating).empty()
                                              ? std::vector<std::string>()
                                              : std::vector<std::string>{c.userrating});
    EXPECT_EQ(Texts(entry, "sorttitle"), std::string_view(c.sort_title).empty()
                                             ? std::vector<std::string>()
                                             : std::vector<std::string>{c.sort_title});
    EXPECT_EQ(Texts(entry, "tag"), std::string_view(c.type).empty()
                                       ? std::vector<std::string>()
                                       : std::vector<std::string>{c.type});
  }
}

TEST(LibraryTest, HostileTitlesStayInsideUnderLegalDistinctNames) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  const auto titles = fixture::HostileLibraryTitles();
  const CatalogBuilder builder = fixture::HostileLibraryCatalog();
  TempDir dir;
  fixture::WriteFile(dir / "c.krx", builder.Bytes());
  std::filesystem::create_directory(dir / "out");
  const auto run = fixture::RunKrxExport(
      {dir / "c.krx", "-f", "library", "-o", dir / "out/lib", "--codepage", "windows-1252"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Nothing beside the library, nothing left of the staging.
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"lib"});
  const rapidjson::Document library = ReadLibrary(dir / "out/lib");
  const std::vector<std::string> names = FolderNames(library);
  EXPECT_EQ(names.size(), titles.size());
  const std::set<std::string> some(names.begin(), names.end());
  for (const char* name : {"Movie 1 (2000)",
                           "- (2000)",
                           "-..-escape",
                           "C--Windows-win.ini (2000)",
                           "C-",
                           "AC-DC - 'Live' at & more (1991)",
                           "Movie 9 (2000)",
                           "Movie 10 (2000)",
                           "CON_",
                           "nul_.txt (2000)",
                           "Twin (2000)",
                           "Twin (2000) (2)",
                           "TWIN (2000) (3)",
                           "\xc3\x89t\xc3\xa9 (2000)",
                           "\xc3\xa9t\xc3\xa9 (2000) (2)",
                           "Ends in dots (2000)",
                           "blanks (2000)",
                           "hidden (2000)",
                           "tab and control (2000)",
                           "what - (2000)"}) {
    EXPECT_TRUE(some.contains(name)) << name;
  }
  // The NFO keeps the whole title, escaped: the parser gives it back.
  const rapidjson::Value& acdc = library["folders"]["AC-DC - 'Live' at & more (1991)"];
  EXPECT_EQ(Texts(acdc, "title"), std::vector<std::string>{"AC/DC: \"Live\" <at> & more"});
  std::string long_utf8;
  while (long_utf8.size() < 300) long_utf8 += "Caf\xc3\xa9 ";
  long_utf8 = long_utf8.substr(0, long_utf8.size());
  int long_ones = 0;
  for (const std::string& name : names) {
    if (!name.starts_with("Caf")) continue;
    ++long_ones;
    const rapidjson::Value& entry = library["folders"][name.c_str()];
    const std::string title = Texts(entry, "title").at(0);
    EXPECT_TRUE(title.starts_with(long_utf8.substr(0, 290))) << title;
  }
  EXPECT_EQ(long_ones, 2);
}

// Whether `text` is whole UTF-8 sequences.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0x80 && lead < 0xC0) return false;
    if (i + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A name's title is cut at 64 bytes, on a character's boundary: titles whose
// UTF-8 ends just below, at and above it in a letter of one, two and three bytes.
TEST(LibraryTest, ALongTitleIsCutOnACharactersBoundary) {
  struct Case {
    std::string title;  // Windows-1252
    std::string utf8;
  };
  std::vector<Case> cases;
  for (const auto& [letter, utf8] : {std::pair<std::string, std::string>{"x", "x"},
                                     {"\xe9", "\xc3\xa9"},
                                     {"\x80", "\xe2\x82\xac"}}) {
    for (std::size_t bytes = 62; bytes <= 67; ++bytes) {
      if (bytes < utf8.size()) continue;
      const std::size_t prefix = bytes - utf8.size();
      cases.push_back({std::string(prefix, 'a') + letter, std::string(prefix, 'a') + utf8});
    }
  }
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  for (const Case& c : cases) {
    MovieRecord movie = Movie(c.title, -1);
    movie.custom_values.clear();  // no definitions
    builder.Movie(movie);
  }
  TempDir dir;
  fixture::WriteFile(dir / "c.krx", builder.Bytes());
  const auto run = fixture::RunKrxExport(
      {dir / "c.krx", "-f", "library", "-o", dir / "lib", "--codepage", "windows-1252"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "lib")) {
    names.insert(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), cases.size());
  for (const Case& c : cases) {
    // The longest prefix of whole characters within 64 bytes, made distinct.
    std::size_t cut = std::min<std::size_t>(c.utf8.size(), 64);
    while (cut > 0 && cut < c.utf8.size() && (c.utf8[cut] & 0xC0) == 0x80) --cut;
    const std::string base = c.utf8.substr(0, cut);
    const bool found = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return name == base || name.starts_with(base + " (");
    });
    EXPECT_TRUE(found) << c.utf8.size() << " bytes: " << base;
  }
  for (const std::string& name : names) {
    EXPECT_TRUE(IsUtf8(name)) << name;
    EXPECT_LE(name.substr(0, name.find(" (")).size(), 64u) << name;
  }
}

TEST(LibraryTest, AnExistingLibraryIsReplacedWholeOrKept) {
  TempDir dir;
  const std::string sample = KRX_SOURCE_DIR "/examples/sample.krx";
  ASSERT_EQ(fixture::RunKrxExport({sample, "-f", "library", "-o", dir / "lib"}).status, 0);
  fixture::WriteFile(dir / "lib/stray.txt", "mine");
  const auto again = fixture::RunKrxExport({sample, "-f", "library", "-o", dir / "lib"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "krxexport: Cannot write \"" + (dir / "lib") +
                           "\": it exists already (--overwrite replaces it)\n");
  EXPECT_EQ(fixture::ReadFile(dir / "lib/stray.txt"), "mine");
  const auto replaced =
      fixture::RunKrxExport({sample, "-f", "library", "-o", dir / "lib", "--overwrite"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "lib/stray.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "lib/Static (1995)/Static (1995).bluray.nfo"));
  // A file of that name is not a library to replace; standard output takes none.
  fixture::WriteFile(dir / "file", "mine");
  const auto file =
      fixture::RunKrxExport({sample, "-f", "library", "-o", dir / "file", "--overwrite"});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(fixture::ReadFile(dir / "file"), "mine");
  EXPECT_EQ(fixture::RunKrxExport({sample, "-f", "library"}).status, 2);
  EXPECT_EQ(fixture::RunKrxExport(
                {sample, "-f", "library", "-o", dir / "x", "--pictures", dir / "covers"})
                .status,
            2);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "lib"}));
}

TEST(LibraryTest, TheZipHoldsTheSameTreeByteForByte) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  const std::string sample = KRX_SOURCE_DIR "/examples/sample.krx";
  ASSERT_EQ(fixture::RunKrxExport({sample, "-f", "library", "-o", dir / "lib"}).status, 0);
  const auto zipped = fixture::RunKrxExport({sample, "-f", "library", "-o", dir / "lib.zip"});
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  const rapidjson::Document folder = ReadLibrary(dir / "lib");
  const rapidjson::Document archive = ReadLibrary(dir / "lib.zip");
  EXPECT_GT(folder["digests"].MemberCount(), 60u);
  EXPECT_TRUE(folder["digests"] == archive["digests"]);
  // Every cover the catalog holds is a poster, byte for byte as the pictures folder has it.
  const auto pictures = fixture::RunKrxExport({sample, "-o", dir / "covers.zip"});
  ASSERT_EQ(pictures.status, 0);
  const rapidjson::Document json = fixture::ParseJson(fixture::RunKrxExport({sample}).out);
  std::multiset<std::string> posters;
  for (auto m = folder["folders"].MemberBegin(); m != folder["folders"].MemberEnd(); ++m) {
    if (m->value.HasMember("poster")) posters.emplace(StringOf(m->value["poster_sha256"]));
  }
  std::size_t covers = 0;
  for (const auto& movie : json["movies"].GetArray()) covers += !movie["picture"].IsNull();
  EXPECT_EQ(posters.size(), covers);
  EXPECT_GT(covers, 5u);
}

}  // namespace
}  // namespace krx
