#include "export/export_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "catalog_builder.h"
#include "export/format.h"
#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/writer.h"
#include "recorded_export.h"
#include "test_catalog.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;

// What the renderers of one export did: which instance (by the order the
// factory made them, from 0) began, ended and rendered each place.
struct RendererLog {
  std::mutex mutex;
  int made = 0;
  std::vector<int> began;
  std::vector<int> ended;
  std::vector<std::vector<int>> rendered;  // by place - 1: the instances that rendered it
};

class LoggingRenderer final : public FormatRenderer {
 public:
  LoggingRenderer(int number, RendererLog& log) : number_(number), log_(log) {}
  void Begin(const ExportCatalog&, Writer&) override {
    const std::lock_guard lock(log_.mutex);
    log_.began.push_back(number_);
  }
  void Movie(const ExportMovie& movie, Writer& out) override {
    const std::lock_guard lock(log_.mutex);
    log_.rendered.at(movie.place - 1).push_back(number_);
    out.Put(';');
  }
  void End(const std::optional<DamagedTail>&, Writer&) override {
    const std::lock_guard lock(log_.mutex);
    log_.ended.push_back(number_);
  }

 private:
  int number_;
  RendererLog& log_;
};

TEST(ExportHandlerTest, MakesOneFormatRendererPerWorkerAndBeginsAndEndsOnTheFirst) {
  // Enough movies for several batches; one record large enough for the
  // reading thread to render it.
  constexpr int kMovies = 700;
  constexpr int kLargePlace = 400;
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  for (int place = 1; place <= kMovies; ++place) {
    fixture::MovieRecord movie;
    movie.number = place;
    movie.Text(Field::OriginalTitle, "Movie " + std::to_string(place));
    if (place == kLargePlace) {
      movie.picture_name = "large.jpg";
      movie.picture = std::string(70 * 1024, 'p');
    }
    builder.Movie(movie);
  }
  const std::string bytes = builder.Bytes();

  for (const unsigned workers : {0u, 1u, 2u, 6u}) {
    RendererLog log;
    log.rendered.resize(kMovies);
    Format format;
    format.name = "logging";
    format.make_renderer = [&log](const FormatSettings&) -> std::unique_ptr<FormatRenderer> {
      const std::lock_guard lock(log.mutex);
      return std::make_unique<LoggingRenderer>(log.made++, log);
    };
    std::string text;
    StringWriter out(text);
    CodePage page = CodePage::Open("windows-1252");
    TMovieList catalog(fixture::TestLocale());
    {
      ExportHandler handler({format, {}, out}, page, fixture::TestLocale(), nullptr, nullptr,
                            workers);
      MemorySource source(bytes);
      ReadCatalog(source, {catalog.Properties(), catalog.CustomFieldsProperties()}, handler);
      EXPECT_EQ(handler.movies(), static_cast<std::uint64_t>(kMovies));
    }
    out.Flush();
    EXPECT_EQ(log.made, static_cast<int>(std::max(workers, 1u))) << workers << " workers";
    EXPECT_EQ(log.began, std::vector<int>{0}) << workers << " workers";
    EXPECT_EQ(log.ended, std::vector<int>{0}) << workers << " workers";
    EXPECT_EQ(text, std::string(kMovies, ';'));
    for (int place = 1; place <= kMovies; ++place) {
      const std::vector<int>& by = log.rendered[static_cast<std::size_t>(place - 1)];
      ASSERT_EQ(by.size(), 1u) << workers << " workers, place " << place;
      EXPECT_LT(by.front(), log.made);
    }
    EXPECT_EQ(log.rendered[kLargePlace - 1], std::vector<int>{0}) << workers << " workers";
  }
}

// The catalog's definitions, read ahead of their use, come out in key order
// with their own names, whatever the order they were stored in: registries
// around the distances read ahead (8 and 16), of plain names and of names in
// letters beyond ASCII.
TEST(ExportHandlerTest, DefinitionsReadAheadComeOutInKeyOrder) {
  for (const int count : {1, 7, 8, 9, 15, 16, 17, 40}) {
    std::vector<fixture::DefinitionRecord> definitions;
    for (int i = count - 1; i >= 0; --i) {
      fixture::DefinitionRecord definition;
      definition.tag = "Tag" + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i);
      definition.name = (i % 3 == 0 ? "Nom \xe9" : "Name ") + std::to_string(i);
      definitions.push_back(definition);
    }
    CatalogBuilder builder(41);
    builder.Properties().Definitions(definitions);
    fixture::RecordingSink recorded;
    fixture::ExportTo(builder.Bytes(), recorded);
    ASSERT_EQ(recorded.catalog.definitions.size(), static_cast<std::size_t>(count));
    std::vector<std::string> keys;
    for (const ExportDefinition& definition : recorded.catalog.definitions) {
      keys.emplace_back(definition.key);
      const int i = std::stoi(std::string(definition.key.substr(4)));
      EXPECT_EQ(definition.name, (i % 3 == 0 ? "Nom \xC3\xA9" : "Name ") + std::to_string(i))
          << count << " " << definition.key;
      EXPECT_EQ(definition.column, definition.name);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << count;
  }
}

}  // namespace
}  // namespace krx
