#include "platform/read_ahead.h"

#include <algorithm>
#include <utility>

namespace krx {

ReadAhead::ReadAhead(ByteSource& source, std::size_t chunk_size)
    : source_(source), chunk_size_(chunk_size), end_(source.Size().value_or(0)) {
  // The buffers handed back never make the spare list grow: no queued chunk
  // can be left without its buffer by a failed allocation.
  spare_.reserve(2 * kDepth + 2);
  thread_ = std::thread([this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_all();
  thread_.join();
}

std::unique_ptr<char[]> ReadAhead::TakeBuffer() {
  if (spare_.empty()) return std::make_unique_for_overwrite<char[]>(chunk_size_);
  std::unique_ptr<char[]> buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void ReadAhead::Schedule(std::uint64_t offset, std::size_t size) {
  if (!queue_.empty()) offset = queue_.back()->offset + queue_.back()->size;
  bool queued = false;
  while (queue_.size() < kDepth && offset < end_) {
    auto chunk = std::make_unique<Chunk>();
    chunk->offset = offset;
    chunk->size = size;
    chunk->data = TakeBuffer();
    offset += size;
    queue_.push_back(std::move(chunk));
    queued = true;
  }
  if (queued) wanted_.notify_one();
}

std::size_t ReadAhead::Read(std::uint64_t offset, std::size_t size,
                            std::unique_ptr<char[]>& buffer) {
  size = std::min(size, chunk_size_);
  std::unique_lock lock(mutex_);
  if (!queue_.empty() && queue_.front()->offset == offset && queue_.front()->size == size) {
    filled_.wait(lock, [&] { return queue_.front()->ready; });
    std::unique_ptr<Chunk> chunk = std::move(queue_.front());
    queue_.pop_front();
    std::swap(buffer, chunk->data);
    spare_.push_back(std::move(chunk->data));
    if (chunk->failure) std::rethrow_exception(chunk->failure);
    Schedule(offset + size, size);
    return chunk->got;
  }
  // Not what was read ahead: drop the queue (the chunk being filled once the
  // thread is done with it) and read at once.
  std::erase_if(queue_, [&](std::unique_ptr<Chunk>& chunk) {
    if (chunk.get() == reading_) return false;
    spare_.push_back(std::move(chunk->data));
    return true;
  });
  filled_.wait(lock, [&] { return reading_ == nullptr; });
  for (auto& chunk : queue_) spare_.push_back(std::move(chunk->data));
  queue_.clear();
  lock.unlock();
  const std::size_t got = source_.ReadAt(offset, {buffer.get(), size});
  lock.lock();
  // Only whole chunks are read ahead: smaller reads follow a skip over bytes
  // not wanted (pictures), and the next read is seldom where this one ends.
  if (got == size && size == chunk_size_) Schedule(offset + size, size);
  return got;
}

void ReadAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [&] {
      return stopping_ ||
             std::any_of(queue_.begin(), queue_.end(), [](const auto& c) { return !c->ready; });
    });
    if (stopping_) return;
    Chunk* chunk = nullptr;
    for (auto& queued : queue_) {
      if (!queued->ready) {
        chunk = queued.get();
        break;
      }
    }
    reading_ = chunk;
    lock.unlock();
    std::size_t got = 0;
    try {
      got = source_.ReadAt(chunk->offset, {chunk->data.get(), chunk->size});
    } catch (...) {
      chunk->failure = std::current_exception();
    }
    lock.lock();
    chunk->got = got;
    chunk->ready = true;
    reading_ = nullptr;
    filled_.notify_all();
  }
}

}  // namespace krx
