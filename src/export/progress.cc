#include "export/progress.h"

#include <cstdio>

namespace krx {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// A smaller catalog is read before a progress line would be of use; a host
// hears of every catalog, as its display stands there anyway.
constexpr std::uint64_t kMinimumTotal = 8 * 1024 * 1024;

std::string MinutesAndSeconds(double seconds) {
  const auto total = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  return text;
}

}  // namespace

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Start(std::uint64_t total) {
  total_ = total;
  shown_ = host_ != nullptr || total > kMinimumTotal;
  start_ = Clock::now();
  last_draw_ = start_;
  // At once, so that a long read says it has begun.
  if (shown_ && host_ == nullptr) Draw(0, start_);
}

std::string ProgressLine::Text(std::uint64_t done, std::uint64_t total, Clock::duration elapsed) {
  const double mib = 1024.0 * 1024.0;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double percent =
      total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0;
  char text[160];
  std::snprintf(text, sizeof text, "krxexport: %3.0f%%  %.1f of %.1f MiB  %.1f MiB/s", percent,
                static_cast<double>(done) / mib, static_cast<double>(total) / mib, rate / mib);
  std::string line = text;
  if (rate > 0 && done <= total) {
    line += "  " + MinutesAndSeconds(static_cast<double>(total - done) / rate) + " left";
  }
  return line;
}

void ProgressLine::Redraw(std::uint64_t done, Clock::time_point now) {
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  if (host_ != nullptr) {
    host_(movies_);
    return;
  }
  Draw(done, now);
}

void ProgressLine::Draw(std::uint64_t done, Clock::time_point now) {
  std::string line = Text(done, total_, now - start_);
  const std::size_t width = line.size();
  if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
  drawn_width_ = width;
  err_ << '\r' << line << std::flush;
}

void ProgressLine::Finish() {
  if (host_ != nullptr && shown_) {
    host_(movies_);
    shown_ = false;
  }
  if (drawn_width_ == 0) return;
  err_ << '\r' << std::string(drawn_width_, ' ') << '\r' << std::flush;
  drawn_width_ = 0;
}

}  // namespace krx
