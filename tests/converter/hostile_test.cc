// Hostile catalogs run through the built krx2csv: each converts or fails as a
// damaged file should, and the program's peak memory stays within the size of
// the file plus a small constant over what converting an empty catalog takes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "process.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::ChildResult;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::RunChild;
using fixture::TempDir;
using fixture::WriteFile;

constexpr std::string_view kBannerEnd = "not with .xml files.\r\n";
constexpr std::int64_t kMiB = 1024 * 1024;
// Room over the baseline that buffers and allocator slack may take.
constexpr std::int64_t kSlack = 16 * kMiB;

// Movies pass through one at a time; what stays is the catalog's registry of
// definitions, whose list values are strings in a vector grown by doubling.
constexpr std::int64_t kPerListValue = 2 * sizeof(std::string);

// Converts the catalog that `build` makes (written to a file) into /dev/null, as
// a child process. The catalog's bytes are freed and the freed memory handed
// back to the system first: a forked child's peak counts the parent's memory.
template <class Build>
ChildResult ConvertBuilt(const TempDir& dir, Build build, std::size_t& file_size) {
  const std::string path = dir / "hostile.krx";
  {
    const std::string bytes = build();
    file_size = bytes.size();
    WriteFile(path, bytes);
  }
  ::malloc_trim(0);
  return RunChild(KRX2CSV_PATH, {path, "/dev/null"});
}

ChildResult ConvertFile(const TempDir& dir, const std::string& bytes) {
  std::size_t size = 0;
  return ConvertBuilt(
      dir, [&] { return bytes; }, size);
}

// The peak memory of converting an empty catalog.
std::int64_t BaselinePeak() {
  static const std::int64_t peak = [] {
    TempDir dir;
    return ConvertFile(dir, CatalogBuilder(41).Properties().Definitions({}).Bytes()).peak_rss_bytes;
  }();
  return peak;
}

// The program's peak memory over that of an empty catalog is at most `bound`.
void ExpectPeakWithin(const ChildResult& result, std::int64_t bound) {
  const std::int64_t extra = result.peak_rss_bytes - BaselinePeak();
  std::printf("peak %lld KiB over a baseline of %lld KiB; bound %lld KiB\n",
              static_cast<long long>(extra / 1024), static_cast<long long>(BaselinePeak() / 1024),
              static_cast<long long>(bound / 1024));
  if (std::string_view(KRX_SANITIZERS).find("address") != std::string_view::npos) {
    return;  // AddressSanitizer's own memory would dominate
  }
  EXPECT_LE(extra, bound);
}

std::string Warning(std::size_t offset, std::size_t size) {
  return "Warning: the movie records end in unreadable data at byte offset " +
         std::to_string(offset) + "; " + std::to_string(size) + " bytes were skipped.\r\n";
}

// Damage in the properties or definitions block fails the load; damage in a
// movie record ends the movies there with a warning.
TEST(HostileTest, HugeCountsAndLengthsFailFastAndSmall) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;              // the conversion error, or empty for a warning
    std::size_t damage_offset = 0;  // where the warning says the damage begins
  };
  std::vector<Case> cases;
  {
    CatalogBuilder b(35);
    b.StringWithLength(INT32_MAX, "abc");
    b.Raw(std::string(100 - b.Size(), 'x'));
    cases.push_back(
        {"string length 2147483647 in a 100-byte file", b.Bytes(), "Stream read error"});
  }
  {
    CatalogBuilder b(41);
    b.Properties().Definitions({}, "", "", INT32_MAX);
    DefinitionRecord d;
    d.tag = "Genre";
    b.String(d.tag).Definition(d);
    cases.push_back({"definition count 2147483647", b.Bytes(), "Stream read error"});
  }
  {
    CatalogBuilder b(40);
    DefinitionRecord list;
    list.tag = "List";
    list.type_name = "ftList";
    list.list_values = {"one"};
    list.list_count = INT32_MAX;
    b.Properties().Definitions({list});
    cases.push_back({"list value count 2147483647", b.Bytes(), "Stream read error"});
  }
  for (const int version : {31, 41}) {
    CatalogBuilder b(version);
    b.Properties();
    if (version >= 40) b.Definitions({});
    MovieRecord movie;
    b.Movie(movie);
    const std::size_t damage = b.Size();
    movie.picture = "only a few bytes";
    movie.picture_count = INT32_MAX;
    b.Movie(movie);
    cases.push_back(
        {version == 31 ? "picture count past the end (3.1)" : "picture count past the end (4.1)",
         b.Bytes(), "", damage});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const ChildResult result = ConvertFile(dir, c.bytes);
    if (c.error.empty()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(result.out.ends_with(kBannerEnd)) << result.out;
      EXPECT_EQ(result.err, Warning(c.damage_offset, c.bytes.size() - c.damage_offset));
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(result.out.ends_with(": " + c.error + "\r\n")) << result.out;
      EXPECT_EQ(result.err, "");
    }
    ExpectPeakWithin(result, kSlack);
  }
}

// 100000 definitions stored in random tag order, and ten movies that carry a
// value text for each of them.
TEST(HostileTest, ManyDefinitionsAndValues) {
  constexpr int kCount = 100000;
  const auto build = [] {
    std::vector<int> order(kCount);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<DefinitionRecord> definitions;
    definitions.reserve(kCount);
    for (const int i : order) {
      DefinitionRecord d;
      d.tag = "Field" + std::to_string(i);
      d.type_name = i % 2 == 0 ? "ftString" : "ftInteger";
      definitions.push_back(std::move(d));
    }
    CatalogBuilder b(41);
    b.Properties().Definitions(definitions);
    MovieRecord empty;
    empty.custom_values.assign(kCount, "");
    MovieRecord full;
    full.number = 1;
    full.custom_values.assign(kCount, "12");
    b.Movie(empty);
    for (int i = 0; i < 9; ++i) b.Movie(full);
    return b.Bytes();
  };
  TempDir dir;
  std::size_t size = 0;
  const ChildResult result = ConvertBuilt(dir, build, size);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(result.out.ends_with(kBannerEnd)) << result.out;
  EXPECT_EQ(result.err, "");
  ExpectPeakWithin(result, 2 * static_cast<std::int64_t>(size) + 32 * kMiB);
}

// Two million empty list values of 4 bytes each: every one is a string of its own.
TEST(HostileTest, ManyListValues) {
  constexpr int kCount = 2000000;
  const auto build = [] {
    DefinitionRecord list;
    list.tag = "List";
    list.type_name = "ftList";
    list.list_values.assign(kCount, "");
    MovieRecord movie;
    movie.custom_values = {"a value"};
    return CatalogBuilder(41).Properties().Definitions({list}).Movie(movie).Bytes();
  };
  TempDir dir;
  std::size_t size = 0;
  const ChildResult result = ConvertBuilt(dir, build, size);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.err, "");
  ExpectPeakWithin(result, static_cast<std::int64_t>(size) + kCount * kPerListValue + kSlack);
}

TEST(HostileTest, OneTextOf200MegabytesConverts) {
  const auto build = [] {
    MovieRecord movie;
    movie.Text(Field::Description, std::string(200 * kMiB, 'd'));
    movie.Text(Field::Comments, "after the long text");
    return CatalogBuilder(35).Properties().Movie(movie).Bytes();
  };
  TempDir dir;
  std::size_t size = 0;
  const ChildResult result = ConvertBuilt(dir, build, size);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.err, "");
  ExpectPeakWithin(result, 200 * kMiB * 11 / 10 + 32 * kMiB);
}

TEST(HostileTest, AMillionEmptyMoviesConvert) {
  const auto build = [] {
    CatalogBuilder b(31);
    b.Properties();
    const MovieRecord empty;
    for (int i = 0; i < 1000000; ++i) b.Movie(empty);
    return b.Bytes();
  };
  TempDir dir;
  std::size_t size = 0;
  const ChildResult result = ConvertBuilt(dir, build, size);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.err, "");
  ExpectPeakWithin(result, 32 * kMiB);
}

}  // namespace
}  // namespace krx
