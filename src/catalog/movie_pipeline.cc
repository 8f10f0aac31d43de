/*
 * Renders movies on worker threads while the output keeps the order in which they were added. Add
 * gathers movies in filling_; Submit queues the batch in in_order_, which owns it and fixes the
 * writing order, and in to_render_, from which Work takes it. WriteFinished then writes finished
 * batches from the front and recycles them through free_batches_. The queues, failure_, writing_
 * and stopping_ are guarded by mutex_, while filling_ and its byte count belong to the adding
 * thread. Without a final Finish, a partly filled batch is never written.
 */
#include "catalog/movie_pipeline.h"

#include <algorithm>
#include <new>

namespace krx {

unsigned MoviePipeline::DefaultWorkerCount() {
  // The library may report 0 for an unknown count, which gives no workers, as one core does; 4
  // cores give 3, 16 give 6.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 6u);
}

MoviePipeline::MoviePipeline(Writer& out, const MakeRenderer& make_renderer,
                             std::vector<MovieSink*> sinks, unsigned workers)
    : out_(out),
      sinks_(std::move(sinks)),
      make_renderer_(make_renderer),
      max_in_flight_(2 * workers + 2) {
  try {
    for (unsigned i = 0; i < workers; ++i) {
      renderers_.push_back(make_renderer ? make_renderer() : nullptr);
      threads_.emplace_back([this, renderer = renderers_.back().get()] { Work(renderer); });
    }
  } catch (...) {
    // No destructor runs for a half-built pipeline, and destroying a joinable thread ends the
    // program.
    Stop();
    throw;
  }
}

MoviePipeline::~MoviePipeline() { Stop(); }

void MoviePipeline::Stop() noexcept {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex, so a worker between testing its condition and sleeping cannot miss the
    // wake-up.
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void MoviePipeline::ThrowIfFailed() {
  if (!failed_.load(std::memory_order_acquire)) return;  // no lock for each movie
  std::exception_ptr failure;
  {
    const std::lock_guard lock(mutex_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

void MoviePipeline::Fail(std::exception_ptr failure) {
  if (failure_) return;
  failure_ = std::move(failure);
  failed_.store(true, std::memory_order_release);
}

void MoviePipeline::Render(MovieRenderer* renderer, const TMovie& movie, std::uint64_t place,
                           Writer& out) {
  if (renderer != nullptr) renderer->Render(movie, place, out);
}

void MoviePipeline::Deliver(const TMovie& movie, std::uint64_t place) {
  for (MovieSink* sink : sinks_) sink->Take(movie, place);
}

void MoviePipeline::Add(std::unique_ptr<TMovie>& movie, std::uint64_t record_size) {
  const std::uint64_t place = ++added_;
  if (threads_.empty() || record_size >= kLargeRecord) {
    // After this no worker uses out_ or the sinks, so this thread may.
    if (!threads_.empty()) Finish();  // the movies before it go out first
    // Made when first needed: each renderer may hold much (a typer's values).
    if (!inline_renderer_ && make_renderer_) inline_renderer_ = make_renderer_();
    Render(inline_renderer_.get(), *movie, place, out_);
    Deliver(*movie, place);
    return;  // the movie stays with the reader
  }
  ThrowIfFailed();
  if (!filling_) {
    const std::lock_guard lock(mutex_);
    if (free_batches_.empty()) {
      filling_ = std::make_unique<Batch>();
    } else {
      filling_ = std::move(free_batches_.back());
      free_batches_.pop_back();
    }
  }
  Batch& batch = *filling_;
  if (batch.count == 0) batch.first_place = place;
  if (batch.count < batch.movies.size()) {
    std::swap(movie, batch.movies[batch.count]);  // the reader gets a spare back
  } else {
    batch.movies.push_back(std::move(movie));
  }
  ++batch.count;
  filling_bytes_ += record_size;
  // Tested after the movie is in, so a batch can pass kBatchBytes by less than kLargeRecord.
  if (batch.count == kBatchMovies || filling_bytes_ >= kBatchBytes) Submit();
}

void MoviePipeline::Submit() {
  std::unique_lock lock(mutex_);
  // Holds the reader back when rendering lags: 3 workers allow 8 batches in the queue.
  progress_.wait(lock, [&] { return failure_ || in_order_.size() < max_in_flight_; });
  if (failure_) std::rethrow_exception(failure_);
  in_order_.push_back(std::move(filling_));
  try {
    to_render_.push_back(in_order_.back().get());
  } catch (...) {
    // A batch left in in_order_ but never rendered would block all those behind it.
    filling_ = std::move(in_order_.back());
    in_order_.pop_back();
    throw;
  }
  filling_bytes_ = 0;
  lock.unlock();
  work_ready_.notify_one();
}

void MoviePipeline::Finish() {
  if (threads_.empty()) return;
  if (filling_ && filling_->count > 0) Submit();
  std::unique_lock lock(mutex_);
  // A batch leaves the queue before it is written: done is when no thread writes.
  progress_.wait(lock, [&] { return failure_ || (in_order_.empty() && !writing_); });
  if (failure_) std::rethrow_exception(failure_);
}

void MoviePipeline::Work(MovieRenderer* renderer) {
  for (;;) {
    Batch* batch;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || !to_render_.empty(); });
      // Stopping wins over batches still queued, which are dropped.
      if (stopping_) return;
      batch = to_render_.front();
      to_render_.pop_front();
    }
    try {
      StringWriter text(batch->text);
      std::uint64_t place = batch->first_place;
      for (const auto& movie : batch->Movies()) Render(renderer, *movie, place++, text);
      text.Flush();
    } catch (...) {
      const std::lock_guard lock(mutex_);
      Fail(std::current_exception());
    }
    {
      const std::lock_guard lock(mutex_);
      // Set after a failure too, so the batch can leave the queue; WriteFinished then skips its
      // output.
      batch->done = true;
    }
    WriteFinished();
  }
}

void MoviePipeline::WriteFinished() {
  std::unique_lock lock(mutex_);
  if (writing_) return;  // the writing thread sees this batch before it stops
  writing_ = true;
  while (!in_order_.empty() && in_order_.front()->done) {
    std::unique_ptr<Batch> batch = std::move(in_order_.front());
    in_order_.pop_front();
    const bool failed = failure_ != nullptr;
    // Writing without the lock lets other threads render and submit meanwhile; writing_ keeps them
    // from writing.
    lock.unlock();
    if (!failed) {
      try {
        out_.Write(batch->text);
        std::uint64_t place = batch->first_place;
        for (const auto& movie : batch->Movies()) Deliver(*movie, place++);
      } catch (...) {
        const std::lock_guard failure_lock(mutex_);
        Fail(std::current_exception());
      }
    }
    batch->text.clear();
    batch->done = false;
    batch->count = 0;
    lock.lock();
    try {
      free_batches_.push_back(std::move(batch));
    } catch (const std::bad_alloc&) {
      // Keeping it is only a saving: what cannot be kept is freed.
    }
    progress_.notify_all();
  }
  writing_ = false;
  // Finish needs writing_ false, so the notice inside the loop is not enough. This one also wakes
  // waiters after a failure, since Fail notifies no one.
  progress_.notify_all();
}

}  // namespace krx
