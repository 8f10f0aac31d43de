// Texts of every length around each size at which the export changes its way
// of working, through every format, read back by the clients people use:
// each comes out exactly (the workbook's cut to a cell's characters), and the
// sanitizer build sees any byte written or read past its room.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/format.h"
#include "export_fixture.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::MovieRecord;
using fixture::TempDir;

// What a threshold counts. In windows-1252 a catalog byte is one character.
enum class Measure { kCatalogBytes, kUtf8Bytes, kRecordBytes };

struct Threshold {
  std::string_view what;
  std::size_t size;
  Measure measure;
};

constexpr Threshold kThresholds[] = {
    {"the stream's direct reads", 16 * 1024, Measure::kCatalogBytes},
    {"a workbook text that needs no look", 32767, Measure::kUtf8Bytes},
    {"the workbook's cut, in characters", 32767, Measure::kCatalogBytes},
    {"a text's conversion measured first, in a buffer of its own", 64 * 1024,
     Measure::kCatalogBytes},
    {"the writer's buffer, the JSON drain", 64 * 1024, Measure::kUtf8Bytes},
    {"a record rendered on the reading thread, batches by bytes", 64 * 1024, Measure::kRecordBytes},
    {"the read-ahead's chunks", 128 * 1024, Measure::kCatalogBytes},
    {"JSON escaped in pieces, eight bytes at a time", 4096, Measure::kUtf8Bytes},
};

void PrintTo(const Threshold& threshold, std::ostream* out) { *out << threshold.what; }

// A text's first and last characters, ASCII between them: pure ASCII, or not
// and ending in one, two or three bytes of UTF-8.
struct Shape {
  char first;
  std::string_view first_utf8;
  char last;
  std::string_view last_utf8;
};
constexpr Shape kShapes[] = {{'a', "a", 'z', "z"},
                             {'\xe7', "\xc3\xa7", 'z', "z"},
                             {'\xe7', "\xc3\xa7", '\xe9', "\xc3\xa9"},
                             {'\xe7', "\xc3\xa7", '\x80', "\xe2\x82\xac"}};

// A French text as a user writes one, of 65,000 bytes of windows-1252.
std::pair<std::string, std::string> FrenchText() {
  constexpr std::string_view kSentence =
      "L'\xe9t\xe9 o\xf9 la m\xe8re de Z\xe9lie revint \xe0 No\xebl, "
      "ce fut \xab une f\xeate \xbb \x96 co\xfbt : 5 \x80.\r\n";
  constexpr std::string_view kUtf8 =
      "L'\u00e9t\u00e9 o\u00f9 la m\u00e8re de Z\u00e9lie revint \u00e0 No\u00ebl, "
      "ce fut \u00ab une f\u00eate \u00bb \u2013 co\u00fbt : 5 \u20ac.\r\n";
  std::string text;
  std::string utf8;
  while (text.size() + kSentence.size() <= 65000) {
    text += kSentence;
    utf8 += kUtf8;
  }
  utf8 += std::string(65000 - text.size(), 'e');
  text += std::string(65000 - text.size(), 'e');
  return {text, utf8};
}

// The first `count` characters of a UTF-8 text (none beyond the BMP here).
std::string FirstCharacters(const std::string& utf8, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t characters = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && characters++ == count) break;
  }
  return utf8.substr(0, i);
}

// The Python that reads every format this build has: Debian's own where it has
// openpyxl (for the workbook), else the first on the path (the workbook not
// read); empty without either.
std::string ReadingPython() {
  if (!std::string_view(KRX_OPENPYXL_PYTHON).empty()) return KRX_OPENPYXL_PYTHON;
  return KRX_PYTHON3;
}

// Exports the catalog `bytes` in every format this build has and reads the
// outputs back: the descriptions are `expected` (UTF-8; the workbook's cut to
// a cell's characters), one a movie, named in failures by `names`.
void ExpectExportedExactly(const std::string& bytes, const std::vector<std::string>& expected,
                           const std::vector<std::string>& names) {
  TempDir dir;
  const std::string path = dir / "long.krx";
  fixture::WriteFile(path, bytes);
  std::vector<const Format*> formats;
  std::vector<std::string> read_arguments = {KRX_SOURCE_DIR "/tests/export/read_field.py",
                                             "Description"};
  for (const Format& format : Formats()) {
    if (!format.available) continue;
    if (format.name == "xlsx" && std::string_view(KRX_OPENPYXL_PYTHON).empty()) continue;
    // Its long texts are titles and directors (letterboxd_export_test.cc);
    // trakt's file and the pictures' archive and library hold no long texts.
    if (format.name == "letterboxd" || format.name == "trakt" || format.holds_pictures) continue;
    const std::string output = dir / ("out" + std::string(format.endings[0]));
    const auto run = fixture::RunKrxExport(
        {path, "-f", std::string(format.name), "-o", output, "--codepage", "windows-1252"});
    ASSERT_EQ(run.status, 0) << format.name << ": " << run.err;
    formats.push_back(&format);
    read_arguments.insert(read_arguments.end(), {std::string(format.name), output});
  }
  const auto result = fixture::RunProcess(ReadingPython(), read_arguments);
  ASSERT_EQ(result.status, 0) << result.err.substr(0, 2000);
  rapidjson::Document document;
  document.Parse(result.out.data(), result.out.size());
  ASSERT_TRUE(!document.HasParseError() && document.IsArray() && document.Size() == formats.size())
      << "not an array for each format: " << result.out.substr(0, 500);
  for (std::size_t f = 0; f < formats.size(); ++f) {
    const std::string_view name = formats[f]->name;
    const auto& read = document[static_cast<rapidjson::SizeType>(f)];
    ASSERT_TRUE(read.IsArray() && read.Size() == expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string_view got = fixture::StringOf(read[static_cast<rapidjson::SizeType>(i)]);
      const std::string want = name == "xlsx" ? FirstCharacters(expected[i], 32767) : expected[i];
      EXPECT_TRUE(got == want) << name << ": " << names[i] << ": " << got.size() << " bytes read, "
                               << want.size() << " expected";
    }
  }
}

class LongTextTest : public testing::TestWithParam<Threshold> {};

TEST_P(LongTextTest, EveryLengthAroundItComesOutExactlyInEveryFormat) {
  if (ReadingPython().empty()) GTEST_SKIP() << "python3 not found";
  // The bytes of a record with an empty description, to size the records.
  MovieRecord empty;
  empty.number = 1;
  const std::size_t header = CatalogBuilder(41).Properties().Definitions({}).Bytes().size();
  const std::size_t record_overhead =
      CatalogBuilder(41).Properties().Definitions({}).Movie(empty).Bytes().size() - header;
  const auto [french, french_utf8] = FrenchText();
  const Threshold& threshold = GetParam();
  SCOPED_TRACE(threshold.what);

  CatalogBuilder catalog(41);
  catalog.Properties().Definitions({});
  std::vector<std::string> expected;
  std::vector<std::string> names;
  auto add = [&](std::string text, std::string utf8, std::string name) {
    MovieRecord movie;
    movie.number = static_cast<std::int32_t>(expected.size() + 1);
    movie.Text(Field::Description, std::move(text));
    catalog.Movie(movie);
    expected.push_back(std::move(utf8));
    names.push_back(std::move(name));
  };
  add(french, french_utf8, "French");
  for (std::size_t size = threshold.size - 8; size <= threshold.size + 8; ++size) {
    for (const Shape& shape : kShapes) {
      std::size_t catalog_bytes = size;
      if (threshold.measure == Measure::kUtf8Bytes) {
        catalog_bytes = size + 2 - shape.first_utf8.size() - shape.last_utf8.size();
      }
      if (threshold.measure == Measure::kRecordBytes) catalog_bytes = size - record_overhead;
      const std::string middle(catalog_bytes - 2, 'a');
      add(shape.first + middle + shape.last,
          std::string(shape.first_utf8) + middle + std::string(shape.last_utf8),
          std::to_string(size) + " from " + std::string(shape.first_utf8) + " to " +
              std::string(shape.last_utf8));
    }
  }
  ExpectExportedExactly(catalog.Bytes(), expected, names);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LongTextTest, testing::ValuesIn(kThresholds),
                         [](const testing::TestParamInfo<Threshold>& info) {
                           return "At" + std::to_string(info.param.size) + "_" +
                                  std::to_string(info.index);
                         });

// The pipeline's batches of movies: every count around a batch's, each movie
// in its place.
TEST(LongTextTest, EveryMovieCountAroundABatchComesOutInOrderInEveryFormat) {
  if (ReadingPython().empty()) GTEST_SKIP() << "python3 not found";
  constexpr std::size_t kBatchMovies = 256;
  for (std::size_t count = kBatchMovies - 8; count <= kBatchMovies + 8; ++count) {
    SCOPED_TRACE(std::to_string(count) + " movies");
    CatalogBuilder catalog(41);
    catalog.Properties().Definitions({});
    std::vector<std::string> expected;
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i) {
      MovieRecord movie;
      movie.number = static_cast<std::int32_t>(i);
      movie.Text(Field::Description, "\x80 " + std::to_string(i));
      catalog.Movie(movie);
      expected.push_back("\u20ac " + std::to_string(i));
      names.push_back("movie " + std::to_string(i));
    }
    ExpectExportedExactly(catalog.Bytes(), expected, names);
  }
}

}  // namespace
}  // namespace krx
