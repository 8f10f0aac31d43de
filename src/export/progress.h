// A progress line on standard error: bytes read of the catalog's size, the
// rate and the time left, redrawn at most ten times a second and cleared at
// the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace krx {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressLine(std::ostream& err) : err_(err) {}
  ~ProgressLine();

  void Start(std::uint64_t total);
  // `done` bytes of the total are read.
  void Update(std::uint64_t done) {
    if (total_ == 0 || ++calls_ % 64 != 0) return;
    Redraw(done, Clock::now());
  }
  // Clears the line.
  void Finish();

  // The line's text for `done` of `total` bytes after `elapsed`.
  static std::string Text(std::uint64_t done, std::uint64_t total, Clock::duration elapsed);

 private:
  void Redraw(std::uint64_t done, Clock::time_point now);

  std::ostream& err_;
  std::uint64_t total_ = 0;
  std::uint64_t calls_ = 0;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  std::size_t drawn_width_ = 0;
};

}  // namespace krx
