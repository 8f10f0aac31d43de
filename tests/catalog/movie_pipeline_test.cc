/*
 * Feeds movies to a MoviePipeline and compares the text and the sink records with ones built in a
 * plain loop. RunPipeline drives most tests: it numbers the movies from 1, passes them to Add,
 * calls Finish and turns a thrown Error into its message. Place and number are equal in these
 * runs, so a lost, repeated or swapped movie shows in the output. The result must not depend on
 * the number of workers, with 0 among the tested values.
 */
#include "catalog/movie_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalog/custom_fields.h"
#include "platform/error.h"
#include "platform/writer.h"
#include "test_catalog.h"

namespace krx {
namespace {

// Writes each movie's number and title; fails on the movie numbered `fail_on`.
class NumberRenderer final : public MovieRenderer {
 public:
  explicit NumberRenderer(int fail_on) : fail_on_(fail_on) {}
  void Render(const TMovie& movie, std::uint64_t place, Writer& out) override {
    if (movie.Number == fail_on_) throw Error("cannot render");
    out.Write(std::to_string(place));
    out.Put('=');
    out.Write(std::to_string(movie.Number));
    out.Put(':');
    out.Write(movie.Text(Field::Comments));
    out.Put(';');
  }

 private:
  int fail_on_;
};

// A destination that fails once `limit` bytes have reached it.
class FailingWriter final : public Writer {
 public:
  FailingWriter(std::string& out, std::size_t limit) : Writer(512), out_(out), limit_(limit) {}

 private:
  void Sink(std::string_view bytes) override {
    // Tested before the append, so the text stays within the limit; a block that ends exactly on
    // it still passes.
    if (out_.size() + bytes.size() > limit_) throw Error("I/O error 112");
    out_.append(bytes);
  }
  std::string& out_;
  std::size_t limit_;
};

// Records each movie it takes as "place=number;"; fails on the movie numbered `fail_on`.
class RecordingSink final : public MovieSink {
 public:
  explicit RecordingSink(int fail_on = -1) : fail_on_(fail_on) {}
  // Appends without a lock, so it counts on calls that do not overlap, even with several workers.
  void Take(const TMovie& movie, std::uint64_t place) override {
    if (movie.Number == fail_on_) throw Error("cannot take");
    taken += std::to_string(place) + "=" + std::to_string(movie.Number) + ";";
  }
  std::string taken;

 private:
  int fail_on_;
};

constexpr int kMovies = 3000;

// Runs the movies 1..kMovies through a pipeline; every 500th has a record
// large enough to be written at once. Returns the failure message, if any.
std::string RunPipeline(Writer& out, unsigned workers, int fail_on = -1,
                        std::vector<MovieSink*> sinks = {}, bool render = true) {
  // Declared first so that it outlives the pipeline and the movies, which are built on it.
  TCustomFieldsProperties registry(fixture::TestLocale());
  MoviePipeline::MakeRenderer make;
  // Without a factory the pipeline writes no text and serves the sinks alone.
  if (render) make = [fail_on] { return std::make_unique<NumberRenderer>(fail_on); };
  MoviePipeline pipeline(out, make, std::move(sinks), workers);
  std::unique_ptr<TMovie> movie;
  try {
    for (int i = 1; i <= kMovies; ++i) {
      // Add gets the pointer itself, not a copy, and may empty it or leave a movie to reuse. The
      // number and the comments are therefore set again on each round.
      if (!movie) movie = std::make_unique<TMovie>(registry);
      movie->Number = i;
      movie->SetText(Field::Comments, std::string(static_cast<std::size_t>(i % 7), 'c'));
      // The size is what the pipeline is told about the record; the movie itself stays small.
      pipeline.Add(movie, i % 500 == 0 ? 100 * 1024 : 300);
    }
    // Inside the try because a failure may surface as late as here.
    pipeline.Finish();
  } catch (const Error& failure) {
    return failure.what();
  }
  return "";
}

TEST(MoviePipelineTest, WritesEveryMovieInOrderWhateverTheWorkers) {
  std::string expected;
  for (int i = 1; i <= kMovies; ++i) {
    expected += std::to_string(i) + "=" + std::to_string(i) + ":" +
                std::string(static_cast<std::size_t>(i % 7), 'c') + ";";
  }
  for (const unsigned workers : {0u, 1u, 3u, 8u}) {
    std::string text;
    StringWriter out(text);
    EXPECT_EQ(RunPipeline(out, workers), "") << workers;
    // The writer may still hold the end of the text, so it is flushed before the comparison.
    out.Flush();
    EXPECT_EQ(text, expected) << workers << " workers";
  }
}

TEST(MoviePipelineTest, SinksTakeEveryMovieOnceInFileOrderWithOrWithoutText) {
  std::string expected;
  for (int i = 1; i <= kMovies; ++i) expected += std::to_string(i) + "=" + std::to_string(i) + ";";
  for (const unsigned workers : {0u, 1u, 3u, 8u}) {
    for (const bool render : {true, false}) {
      std::string text;
      StringWriter out(text);
      RecordingSink first;
      RecordingSink second;
      EXPECT_EQ(RunPipeline(out, workers, -1, {&first, &second}, render), "") << workers;
      out.Flush();
      EXPECT_EQ(first.taken, expected) << workers << " workers";
      EXPECT_EQ(second.taken, expected) << workers << " workers";
      EXPECT_EQ(text.empty(), !render);
    }
  }
}

TEST(MoviePipelineTest, MakesARendererPerWorkerAndOneMoreOnlyForAMovieWrittenAtOnce) {
  TCustomFieldsProperties registry(fixture::TestLocale());
  constexpr std::uint64_t kLarge = 64 * 1024;  // a record this large is written at once
  struct Case {
    unsigned workers;
    std::vector<std::uint64_t> record_sizes;
    int renderers;
  };
  // Each worker gets a renderer even when no movie comes. Movies of 65535 or less are left to the
  // workers, while 65536 and 65537 share one extra renderer: 3 + 1 = 4. Without workers one
  // renderer serves all movies, and an empty run makes none.
  const Case cases[] = {
      {3, {}, 3},
      {3, {300, kLarge - 1, 300}, 3},
      {3, {300, kLarge, kLarge + 1}, 4},
      {0, {}, 0},
      {0, {300, 300}, 1},
  };
  for (const Case& c : cases) {
    int made = 0;
    std::string text;
    StringWriter out(text);
    {
      MoviePipeline pipeline(
          out,
          [&made] {
            ++made;
            return std::make_unique<NumberRenderer>(-1);
          },
          {}, c.workers);
      std::unique_ptr<TMovie> movie;
      int number = 0;
      for (const std::uint64_t size : c.record_sizes) {
        if (!movie) movie = std::make_unique<TMovie>(registry);
        movie->Number = ++number;
        pipeline.Add(movie, size);
      }
      pipeline.Finish();
    }
    out.Flush();
    EXPECT_EQ(made, c.renderers) << c.workers << " workers, " << c.record_sizes.size() << " movies";
    // The comments are empty here, so each rendered movie adds exactly one ";".
    EXPECT_EQ(std::count(text.begin(), text.end(), ';'),
              static_cast<std::ptrdiff_t>(c.record_sizes.size()));
  }
}

TEST(MoviePipelineTest, AFailureOfWritingOrRenderingStopsItWithItsOwnMessage) {
  for (const unsigned workers : {0u, 2u}) {
    // Each limit lies below the full text: the 2001 movies with four-digit numbers alone need at
    // least 11 characters each, 22011 in all.
    for (const std::size_t limit : {0u, 700u, 5000u, 20000u}) {
      std::string text;
      FailingWriter out(text, limit);
      EXPECT_EQ(RunPipeline(out, workers), "I/O error 112") << workers << " workers, " << limit;
    }
    // 1000 and 3000 are multiples of 500 and so fail as large records, 1 and 257 as ordinary ones.
    for (const int fail_on : {1, 257, 1000, kMovies}) {
      std::string text;
      StringWriter out(text);
      EXPECT_EQ(RunPipeline(out, workers, fail_on), "cannot render")
          << workers << " workers, movie " << fail_on;
    }
    for (const int fail_on : {1, 300, kMovies}) {
      std::string text;
      StringWriter out(text);
      RecordingSink sink(fail_on);
      EXPECT_EQ(RunPipeline(out, workers, -1, {&sink}), "cannot take")
          << workers << " workers, movie " << fail_on;
    }
  }
}

}  // namespace
}  // namespace krx
