// Catalogs whose custom field tags Windows merges or orders unlike byte order:
// converted by the built krx2csv as a process, every movie comes out, and
// loaded from the file, every custom value sits under its own tag.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalog/movie_list.h"
#include "catalog_builder.h"
#include "process.h"
#include "test_catalog.h"
#include "test_files.h"

namespace krx {
namespace {

using namespace std::literals;
using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunProcess;
using fixture::TempDir;
using fixture::TestLocale;
using fixture::WriteFile;

// In a new case, every stored tag has to appear in exactly one group of keys, and the first
// spelling in a group has to be the one stored earliest, since the registry is expected to report
// that one.
struct TagCase {
  const char* label;
  // The tags as the definitions store them: shuffled, some equal under
  // Windows' comparison.
  std::vector<std::string> stored;
  // The keys Windows keeps, in its order, each under the spelling first stored,
  // and every stored tag that names it.
  std::vector<std::vector<std::string>> keys;
};

// Some strings are split after a hex escape because the escape takes in every hex digit that
// follows: without the split, the e after \xDF would become part of it. The s suffix keeps the
// zero byte in "Genre", where a plain literal would end the string. In the first case four stored
// tags leave three keys, as "STRASSE" joins the sharp s spelling stored before it.
const TagCase kCases[] = {
    {"sharp s",
     {"Strasser",
      "Stra\xDF"
      "e",
      "Stras", "STRASSE"},
     {{"Stras"},
      {"Stra\xDF"
       "e",
       "STRASSE"},
      {"Strasser"}}},
    {"ligatures",
     {"AEon", "\xE6on", "aeon", "Oeuvre", "\x9Cuvre"},
     {{"AEon", "\xE6on", "aeon"}, {"Oeuvre", "\x9Cuvre"}}},
    {"zero byte and soft hyphen",
     {"Genre\0"s, "ab", "Genre",
      "a\xAD"
      "b"},
     {{"ab",
       "a\xAD"
       "b"},
      {"Genre\0"s, "Genre"}}},
    {"hyphen and apostrophe passed over first",
     {"Director's Cut", "Zeta", "Co-Star", "alpha", "Directors", "Comment"},
     {{"alpha"}, {"Comment"}, {"Co-Star"}, {"Directors"}, {"Director's Cut"}, {"Zeta"}}},
    {"punctuation before digits and letters",
     {"x1", "x-1", "x_1", "x.1", "x 1", "x'1", "x,1"},
     {{"x 1"}, {"x,1"}, {"x.1"}, {"x_1"}, {"x1"}, {"x'1"}, {"x-1"}}},
};

// EveryMovieConverts spells out the numbers 1 to 3, so a change here needs a change there.
constexpr int kMovies = 3;

// The value that movie `movie` holds for key `key`.
std::string Value(int movie, std::size_t key) {
  // Movie 2 and key 0 give "m2k0". No two pairs share a text, so a value that lands in another
  // movie or under another key shows up.
  std::string value = "m";
  value += std::to_string(movie);
  value += 'k';
  value += std::to_string(key);
  return value;
}

std::string BuildCatalog(const TagCase& c) {
  CatalogBuilder builder(41);
  builder.Properties();
  std::vector<DefinitionRecord> definitions;
  for (const std::string& tag : c.stored) {
    DefinitionRecord definition;
    definition.tag = tag;
    definitions.push_back(definition);
  }
  builder.Definitions(definitions);
  for (int m = 1; m <= kMovies; ++m) {
    MovieRecord movie;
    movie.number = m;
    // One value is written per key and not per stored tag, in the order of the keys. The first
    // case thus has four definitions but three values in each movie; a reader that counts or
    // orders the tags differently takes the wrong values.
    for (std::size_t k = 0; k < c.keys.size(); ++k) movie.custom_values.push_back(Value(m, k));
    builder.Movie(movie);
  }
  return builder.Bytes();
}

TEST(TagOrderTest, EveryMovieConverts) {
  for (const TagCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "in.krx", BuildCatalog(c));
    // The same result is expected under both settings, so the order of tags must not follow the
    // locale of the process.
    for (const char* environment : {"LC_ALL=C", "LC_ALL=de_DE.UTF-8"}) {
      SCOPED_TRACE(environment);
      const auto result =
          RunProcess(KRX2CSV_PATH, {dir / "in.krx", dir / "out.csv"}, {environment});
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      const std::string csv = ReadFile(dir / "out.csv");
      std::vector<std::string> numbers;
      // Each line break found here is followed by a row, as the last row ends without one. The
      // text from there to the next semicolon is the movie's number: a break followed by "1;"
      // gives "1".
      for (std::size_t at = csv.find("\r\n"); at != std::string::npos;
           at = csv.find("\r\n", at + 2)) {
        numbers.push_back(csv.substr(at + 2, csv.find(';', at) - at - 2));
      }
      EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3"}));
    }
  }
}

TEST(TagOrderTest, EveryValueUnderItsOwnTag) {
  for (const TagCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "in.krx", BuildCatalog(c));
    TMovieList catalog(TestLocale());
    catalog.LoadFromFile(dir / "in.krx", /*header_only=*/false);

    const TCustomFieldsProperties& registry = catalog.CustomFieldsProperties();
    EXPECT_EQ(registry.Count(), c.keys.size());
    // A wrong count has been reported by now; moving on to the next case avoids indexing past the
    // end, while an ASSERT would give up the remaining cases too.
    if (registry.Count() != c.keys.size()) continue;
    for (std::size_t k = 0; k < c.keys.size(); ++k) EXPECT_EQ(registry.Tag(k), c.keys[k][0]) << k;

    EXPECT_EQ(catalog.Count(), static_cast<std::size_t>(kMovies));
    if (catalog.Count() != kMovies) continue;
    for (int m = 1; m <= kMovies; ++m) {
      // Movies are numbered from 1 and items from 0.
      const TCustomFields& values = catalog.GetItem(m - 1)->CustomFields;
      EXPECT_EQ(values.Count(), c.keys.size());
      for (std::size_t k = 0; k < c.keys.size(); ++k) {
        // Every spelling has to reach the shared value: in movie 1 of the first case, "STRASSE"
        // and the sharp s spelling both give "m1k1". A null result becomes "(none)", which equals
        // no value.
        for (const std::string& tag : c.keys[k]) {
          const std::string* value = values.GetFieldValue(tag);
          EXPECT_EQ(value != nullptr ? *value : "(none)", Value(m, k))
              << "movie " << m << ", key " << k << ", tag " << tag;
        }
      }
    }
  }
}

}  // namespace
}  // namespace krx
