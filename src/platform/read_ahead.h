// Reads a source ahead of its reader on a thread of its own, so that the
// system's copying of file bytes runs beside the parsing of the bytes before.
//
// Usage (what Stream does when asked to read ahead):
//   ReadAhead ahead(source, 128 * 1024);
//   auto buffer = std::make_unique_for_overwrite<char[]>(128 * 1024);
//   std::size_t n = ahead.Read(0, 128 * 1024, buffer);  // buffer may be swapped
//
// Reads of whole chunks that follow one another (each at the end of the one
// before) are served from chunks read in advance by swapping buffers, with no
// copy; any other read is made at once, and after a whole chunk the reading
// ahead starts again from where it ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/byte_source.h"

namespace krx {

class ReadAhead {
 public:
  // `source` must allow reads from two threads at once (a file read at
  // offsets, memory); `chunk_size` is the capacity of every buffer passed in.
  ReadAhead(ByteSource& source, std::size_t chunk_size);
  // Whether the build has threads to read on (a WebAssembly build has one).
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  static constexpr bool kAvailable = false;
#else
  static constexpr bool kAvailable = true;
#endif
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  // Up to `size` (at most the chunk size) bytes from `offset` into `buffer`;
  // returns how many, fewer only at the end of the source.
  std::size_t Read(std::uint64_t offset, std::size_t size, std::unique_ptr<char[]>& buffer);

 private:
  struct Chunk {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    std::size_t got = 0;
    bool ready = false;
    std::exception_ptr failure;  // the source's, raised to the reader
    std::unique_ptr<char[]> data;
  };
  static constexpr std::size_t kDepth = 4;

  void Work();
  // Queues chunks after `offset` up to the depth; the lock is held.
  void Schedule(std::uint64_t offset, std::size_t size);
  std::unique_ptr<char[]> TakeBuffer();

  ByteSource& source_;
  const std::size_t chunk_size_;
  const std::uint64_t end_;

  std::mutex mutex_;
  std::condition_variable wanted_;  // a chunk is queued, or the reader stops
  std::condition_variable filled_;  // a chunk is ready, or the reading thread is idle
  std::deque<std::unique_ptr<Chunk>> queue_;
  std::vector<std::unique_ptr<char[]>> spare_;
  Chunk* reading_ = nullptr;  // the chunk the thread is filling
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace krx
