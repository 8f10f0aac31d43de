// A progress line on standard error: bytes read of the catalog's size, the
// rate and the time left, redrawn at most ten times a second and cleared at
// the end. Where a host shows the progress itself (the web build's page), it
// hears the count of movies read instead, as often, and once at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/host_progress.h"

namespace krx {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressLine(std::ostream& err, HostProgress host = nullptr) : err_(err), host_(host) {}
  ~ProgressLine();

  void Start(std::uint64_t total);
  // One more movie is read, up to `done` bytes of the total.
  void Update(std::uint64_t done) {
    if (!shown_ || ++movies_ % 64 != 0) return;
    Redraw(done, Clock::now());
  }
  // Clears the line, or tells the host the final count.
  void Finish();

  // The line's text for `done` of `total` bytes after `elapsed`.
  static std::string Text(std::uint64_t done, std::uint64_t total, Clock::duration elapsed);

 private:
  void Redraw(std::uint64_t done, Clock::time_point now);
  void Draw(std::uint64_t done, Clock::time_point now);

  std::ostream& err_;
  HostProgress host_;
  bool shown_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t movies_ = 0;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  std::size_t drawn_width_ = 0;
};

}  // namespace krx
