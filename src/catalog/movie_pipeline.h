// The one way from the reader to the outputs: movies are gathered in batches,
// rendered to text on worker threads, and then, in file order, the batches'
// texts are written and each movie is handed to the sinks. The bytes written
// are those of rendering every movie in order on one thread.
//
// Usage (inside a CatalogHandler):
//   MoviePipeline pipeline(out, [&] { return std::make_unique<MyRenderer>(...); }, {&sink});
//   void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) {
//     pipeline.Add(movie, place.end - place.begin);  // takes the movie, may hand back another
//   }
//   void HandleEnd(...) { pipeline.Finish(); }     // everything written, or the failure raised
//
// Each renderer is used by one thread and owns its state; a sink is given the
// movies one at a time, in file order, never by two threads at once (but not
// always by the same thread). A failure of rendering, writing or a sink stops
// the pipeline; the next Add or Finish raises it. Movies are recycled: the
// reader gets back movies that have been written and taken, so memory stays
// bounded by the batches in flight.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "catalog/movie.h"
#include "platform/writer.h"

namespace krx {

class MovieRenderer {
 public:
  virtual ~MovieRenderer() = default;
  // Writes the movie's text; `place` is its place in the file, from 1.
  virtual void Render(const TMovie& movie, std::uint64_t place, Writer& out) = 0;
};

class MovieSink {
 public:
  virtual ~MovieSink() = default;
  // Takes each movie, in file order, after the text of the batch it came in.
  virtual void Take(const TMovie& movie, std::uint64_t place) = 0;
};

class MoviePipeline {
 public:
  using MakeRenderer = std::function<std::unique_ptr<MovieRenderer>()>;

  // `workers` threads render, each with a renderer of its own; with none,
  // movies are rendered as they are added. One more renderer is made on the
  // calling thread for the first movie rendered there (with no workers, or
  // from a large record).
  // Without `make_renderer` no text is written and the sinks alone take the
  // movies (on a worker, beside the reading).
  MoviePipeline(Writer& out, const MakeRenderer& make_renderer, std::vector<MovieSink*> sinks = {},
                unsigned workers = DefaultWorkerCount());
  MoviePipeline(const MoviePipeline&) = delete;
  MoviePipeline& operator=(const MoviePipeline&) = delete;
  // Stops the workers; what was not yet written is dropped.
  ~MoviePipeline();

  // Takes the next movie in file order; `movie` is left holding a recycled
  // movie or null. A movie
  // read from a record of 64 KiB or more is written at once, after the ones
  // before it, so that no large movie is held twice or many times over; a
  // batch holds at most 256 KiB of records.
  void Add(std::unique_ptr<TMovie>& movie, std::uint64_t record_size);
  // Waits until every movie added is written; raises the first failure.
  void Finish();

  // The movies added so far.
  std::uint64_t movies() const { return added_; }

  // One worker per core beyond the reading thread, at most six.
  static unsigned DefaultWorkerCount();

 private:
  // A batch keeps its movies when it is written: the first `count` are the
  // batch's, the rest are spares that the reader gets back one by one as it
  // fills the batch again, so recycling takes no lock per movie.
  struct Batch {
    std::uint64_t first_place = 0;
    std::vector<std::unique_ptr<TMovie>> movies;
    std::size_t count = 0;
    std::string text;
    bool done = false;
    std::span<const std::unique_ptr<TMovie>> Movies() const { return {movies.data(), count}; }
  };
  static constexpr std::size_t kBatchMovies = 256;
  static constexpr std::uint64_t kLargeRecord = 64 * 1024;
  static constexpr std::uint64_t kBatchBytes = 256 * 1024;

  void Submit();
  void Work(MovieRenderer* renderer);
  void Render(MovieRenderer* renderer, const TMovie& movie, std::uint64_t place, Writer& out);
  void Deliver(const TMovie& movie, std::uint64_t place);
  // Writes the finished batches at the head of the order, unless another thread does.
  void WriteFinished();
  void ThrowIfFailed();
  // Keeps the first failure; called with the mutex held.
  void Fail(std::exception_ptr failure);
  void Stop() noexcept;

  Writer& out_;
  std::vector<MovieSink*> sinks_;
  std::uint64_t added_ = 0;
  MakeRenderer make_renderer_;
  std::unique_ptr<MovieRenderer> inline_renderer_;  // for movies written at once, made then
  std::vector<std::unique_ptr<MovieRenderer>> renderers_;
  std::vector<std::thread> threads_;
  std::size_t max_in_flight_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable progress_;
  std::deque<std::unique_ptr<Batch>> in_order_;  // submitted, not yet written
  std::deque<Batch*> to_render_;
  std::vector<std::unique_ptr<Batch>> free_batches_;
  std::unique_ptr<Batch> filling_;
  std::uint64_t filling_bytes_ = 0;  // record bytes of the movies in filling_
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};  // failure_ is set
  bool writing_ = false;
  bool stopping_ = false;
};

}  // namespace krx
