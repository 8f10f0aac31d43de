/*
 * Loads catalogs built in memory, and a few files in a temporary folder, and checks what
 * TMovieList keeps or which message it fails with. The header, the properties and, from 4.0, the
 * definitions must be complete or the load throws. LoadFailure turns a failure into its message
 * and gives "loaded" when there is none. Later tests cover index checks, reloading and the
 * reference counts of the list and its movies.
 */
#include "catalog/movie_list.h"

#include <gtest/gtest.h>

#include "catalog_builder.h"
#include "system_texts.h"
#include "test_catalog.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::HeaderFor;
using fixture::LoadCatalog;
using fixture::LoadFailure;
using fixture::MovieRecord;
using fixture::TempDir;
using fixture::TestLocale;

constexpr int kVersions[] = {31, 33, 35, 40, 41};

// A catalog of `version` with its properties block and, from 4.0, an empty
// definitions block.
CatalogBuilder EmptyCatalog(int version) {
  CatalogBuilder b(version);
  // The fifth text matches none of the four properties compared after loading, yet it has to be
  // read past.
  b.Properties("A", "B", "C", "D", "thrown away");
  if (version >= 40) b.Definitions({});
  return b;
}

TEST(MovieListTest, EveryVersionLoadsItsPropertiesWithNoMovies) {
  for (const int version : kVersions) {
    SCOPED_TRACE(version);
    const auto catalog = LoadCatalog(EmptyCatalog(version).Bytes());
    EXPECT_EQ(catalog->Count(), 0u);
    const TMovieProperties& p = catalog->Properties();
    EXPECT_EQ(p.Encoding, "iso-8859-1");
    EXPECT_EQ(p.CatalogTextA, "A");
    EXPECT_EQ(p.CatalogTextB, "B");
    EXPECT_EQ(p.CatalogTextC, "C");
    EXPECT_EQ(p.CatalogTextD, "D");
    EXPECT_FALSE(catalog->damaged_tail());
  }
}

TEST(MovieListTest, HeadersThatIdentifyNoVersion) {
  std::string one_letter = std::string(HeaderFor(41));
  one_letter[10] = 'R';  // "KRixel"
  std::string one_space = std::string(HeaderFor(35));
  one_space[32] = '_';
  std::string zero_byte = std::string(HeaderFor(40));
  zero_byte[64] = '\0';
  // Identification needs 65 bytes. The last row keeps that length, 49 + 16, so it is refused for
  // its mixed content and not for being short; the row with the zero byte is longer than a header
  // for the same reason.
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"64 bytes of a header", std::string(HeaderFor(41).substr(0, 64))},
      {"a letter in another case", one_letter},
      {"a space replaced", one_space},
      {"zero byte among the first 65", zero_byte + "rest of the file"},
      {"3.1 header with the 3.5 signature",
       std::string(HeaderFor(31).substr(0, 49)) + "    tavrenmolki "},
  };
  for (const auto& [label, bytes] : cases) {
    EXPECT_EQ(LoadFailure(bytes), "Cannot identify file type from header") << label;
  }
}

TEST(MovieListTest, TruncatedPropertiesAndDefinitionsFail) {
  for (const int version : kVersions) {
    SCOPED_TRACE(version);
    const std::string whole = EmptyCatalog(version).Bytes();
    // Cutting anywhere inside the blocks (the header included) fails.
    for (std::size_t size = 65; size < whole.size(); ++size) {
      EXPECT_EQ(LoadFailure(whole.substr(0, size)), "Stream read error") << "cut at " << size;
    }
    EXPECT_EQ(LoadFailure(whole), "loaded");
  }
}

TEST(MovieListTest, HugeStringLengthInTheHeaderBlockFailsWithoutAllocating) {
  // The length promises 2147483647 bytes where three follow, and this has to end as a plain read
  // error.
  const std::string bytes = CatalogBuilder(35).StringWithLength(INT32_MAX, "abc").Bytes();
  EXPECT_EQ(LoadFailure(bytes), "Stream read error");
}

TEST(MovieListTest, HeaderOnlyLoadsPropertiesAndDefinitionsButNoMovies) {
  fixture::DefinitionRecord genre;
  genre.tag = "Genre";
  MovieRecord movie;
  movie.custom_values = {"Drama"};
  const std::string bytes =
      CatalogBuilder(41).Properties("A").Definitions({genre}).Movie(movie).Movie(movie).Bytes();
  const auto catalog = LoadCatalog(bytes, TestLocale(), /*header_only=*/true);
  EXPECT_EQ(catalog->Count(), 0u);
  EXPECT_EQ(catalog->Properties().CatalogTextA, "A");
  EXPECT_EQ(catalog->CustomFieldsProperties().Count(), 1u);
  // The same bytes give two movies when read in full, so the zero above comes from header_only.
  EXPECT_EQ(LoadCatalog(bytes)->Count(), 2u);
}

TEST(MovieListTest, GetItemOutsideTheListFails) {
  TMovieList catalog(TestLocale());
  catalog.Add();
  catalog.Add();
  EXPECT_NO_THROW(catalog.GetItem(1));
  // Two movies make 0 and 1 the valid indexes. Negative indexes must reach the message with their
  // sign.
  for (const std::int64_t index : {std::int64_t{2}, std::int64_t{-1}, std::int64_t{INT32_MIN}}) {
    try {
      catalog.GetItem(index);
      FAIL() << index;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(MovieListTest, LoadFromFileNamesTheFileInEveryFailure) {
  TempDir dir;
  const std::string missing = dir / "missing.krx";
  const auto failure = [](const std::string& name) {
    TMovieList catalog(TestLocale());
    try {
      catalog.LoadFromFile(name, false);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_EQ(failure(missing), "Unable to load file \"" + missing + "\": Cannot open file \"" +
                                  missing + "\". " + fixture::MissingFileDescription());
  EXPECT_EQ(failure(dir.path().string()), "Unable to load file \"" + dir.path().string() +
                                              "\": Cannot open file \"" + dir.path().string() +
                                              "\". " + fixture::FolderAsFileDescription());

  // These 65 bytes identify the version, so the failure comes later, at the properties; the empty
  // file already fails at the header.
  const std::string header_only = dir / "header.krx";
  fixture::WriteFile(header_only, HeaderFor(41));
  EXPECT_EQ(failure(header_only), "Unable to load file \"" + header_only + "\": Stream read error");
  const std::string empty = dir / "empty.krx";
  fixture::WriteFile(empty, "");
  EXPECT_EQ(failure(empty),
            "Unable to load file \"" + empty + "\": Cannot identify file type from header");
}

TEST(MovieListTest, OpenFailureShowsTheFullPathAndTheOuterMessageTheGivenName) {
  TempDir dir;
  // The working folder belongs to the whole process and has to be restored. The load error is
  // caught before that, as it would otherwise leave the test and skip the restore.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  TMovieList catalog(TestLocale());
  std::string message;
  try {
    catalog.LoadFromFile("./sub/../nothing.krx", false);
  } catch (const Error& e) {
    message = e.what();
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(message, "Unable to load file \"./sub/../nothing.krx\": Cannot open file \"" +
                         (dir.path() / "nothing.krx").string() + "\". " +
                         fixture::MissingFileDescription());
}

TEST(MovieListTest, LoadClearsTheMoviesOfAnEarlierLoadEvenWhenTheHeaderFails) {
  MovieRecord movie;
  const auto catalog = LoadCatalog(EmptyCatalog(35).Movie(movie).Movie(movie).Bytes());
  ASSERT_EQ(catalog->Count(), 2u);
  // This text is no header, so an empty list afterwards shows that the old movies go before the
  // header is judged.
  MemorySource bad("not a catalog");
  EXPECT_THROW(catalog->LoadFromSource(bad, false), Error);
  EXPECT_EQ(catalog->Count(), 0u);
}

TEST(MovieListTest, ReferenceCountsFollowTheList) {
  auto catalog = std::make_unique<TMovieList>(TestLocale());
  EXPECT_EQ(catalog->RefCount(), 0);
  // The list holds one reference to a movie it adds. With the extra one the count is 2, and Clear
  // takes it back to 1 without destroying the movie.
  TMovie* movie = catalog->Add();
  EXPECT_EQ(movie->RefCount(), 1);
  movie->AddRef();  // someone else keeps the movie alive
  catalog->Clear();
  EXPECT_EQ(movie->RefCount(), 1);
  EXPECT_EQ(movie->Release(), 0);  // destroys it
  catalog->AddRef();
  // FreeObject refuses while the count is above zero and leaves the pointer set.
  EXPECT_THROW(FreeObject(catalog), Error);
  EXPECT_NE(catalog, nullptr) << "an object still referenced is not destroyed";
  // The last reference destroys it.
  TMovieList* list = catalog.release();
  // The unique_ptr gave up the object beforehand: Release destroys it at zero, and a second delete
  // at the end of the scope would touch freed memory.
  EXPECT_EQ(list->Release(), 0);
}

}  // namespace
}  // namespace krx
