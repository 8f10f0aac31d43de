/*
 * Serves reads from a window of source bytes, the read position being window_start_ plus
 * window_pos_. Small reads copy out of the window, and Refill loads the next stretch once it is
 * drained; large ones go from the source straight into the caller's memory. A known size lets
 * Require turn down a length before memory is set aside for it; without one, longer items grow
 * piece by piece as their bytes arrive.
 */
#include "platform/stream.h"

#include <algorithm>
#include <new>

#include "platform/error.h"

namespace krx {

Stream::Stream(ByteSource& source, bool read_ahead)
    : source_(source),
      size_known_(source.Size().has_value()),
      size_(source.Size().value_or(0)),
      window_(std::make_unique_for_overwrite<char[]>(kWindowSize)) {
  if (read_ahead && size_known_ && ReadAhead::kAvailable)
    read_ahead_ = std::make_unique<ReadAhead>(source, kWindowSize);
}

Stream::~Stream() = default;

void Stream::Seek(std::uint64_t position) {
  // A position at the window's very end counts as inside too: the next read finds nothing left and
  // refills from there.
  if (position >= window_start_ && position - window_start_ <= window_len_) {
    window_pos_ = static_cast<std::size_t>(position - window_start_);
  } else {
    window_start_ = position;
    window_len_ = window_pos_ = 0;
  }
}

void Stream::Skip(std::uint64_t count) {
  if (size_known_) {
    // Comes before the addition below, so that Position() + count stays within size_ and cannot
    // wrap.
    Require(count);
    const std::uint64_t in_window = window_len_ - window_pos_;
    if (count > in_window) refill_size_ = kDirectReadSize;  // small items follow a large one
    Seek(Position() + count);
    return;
  }
  while (count > 0) {
    if (window_pos_ == window_len_ && !Refill()) throw Error::Damage("Stream read error");
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, window_len_ - window_pos_));
    window_pos_ += n;
    count -= n;
  }
}

bool Stream::Refill() {
  // Must precede the clearing of window_pos_, which Position() adds in. With read-ahead, window_
  // may come back as a different buffer, so a view from Buffered() does not outlast a refill.
  window_start_ = Position();
  window_pos_ = 0;
  window_len_ = read_ahead_ ? read_ahead_->Read(window_start_, refill_size_, window_)
                            : source_.ReadAt(window_start_, {window_.get(), refill_size_});
  refill_size_ = std::min(2 * refill_size_, kWindowSize);
  return window_len_ > 0;
}

bool Stream::AtEnd() {
  if (size_known_) return Position() >= size_;
  return window_pos_ == window_len_ && !Refill();
}

std::uint64_t Stream::BytesToEnd() {
  // Leaves the read position where it is, whereas the counting loop below uses up the source.
  if (size_known_) return Remaining();
  std::uint64_t count = 0;
  while (window_pos_ < window_len_ || Refill()) {
    count += window_len_ - window_pos_;
    window_pos_ = window_len_;
  }
  return count;
}

std::size_t Stream::Read(std::span<char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (window_pos_ == window_len_) {
      const std::size_t left = out.size() - done;
      // With 5,000 bytes in the window, a 20,000-byte read copies those first; the 15,000 left are
      // under 16,384 and come through a refill. A 30,000-byte read gets its last 25,000 directly.
      if (left >= kDirectReadSize) {  // large reads bypass the window
        const std::size_t n = source_.ReadAt(Position(), out.subspan(done));
        window_start_ = Position() + n;
        window_len_ = window_pos_ = 0;
        refill_size_ = kDirectReadSize;
        return done + n;
      }
      if (!Refill()) break;
    }
    const std::size_t n = std::min(out.size() - done, window_len_ - window_pos_);
    std::memcpy(out.data() + done, window_.get() + window_pos_, n);
    window_pos_ += n;
    done += n;
  }
  return done;
}

void Stream::Require(std::uint64_t count) const {
  if (size_known_ && count > Remaining()) throw Error::Damage("Stream read error");
}

void Stream::ReadExact(std::span<char> out) {
  Require(out.size());
  if (Read(out) != out.size()) throw Error::Damage("Stream read error");
}

void Stream::AppendInPieces(std::string& out, std::size_t count) {
  constexpr std::size_t kPiece = 1024 * 1024;
  while (count > 0) {
    const std::size_t piece = std::min(count, kPiece);
    const std::size_t start = out.size();
    try {
      out.resize(start + piece);
    } catch (const std::bad_alloc&) {
      throw Error("Out of memory");
    }
    // Throws at the first piece that comes up short, before room is made for the pieces after it.
    ReadExact({out.data() + start, piece});
    count -= piece;
  }
}

std::size_t Stream::AppendString(std::string& out) {
  const std::int32_t length = ReadInt32();
  if (length <= 0) return 0;
  const auto count = static_cast<std::size_t>(length);
  if (window_len_ - window_pos_ >= count) {
    // The common case: the bytes are in the window, and are copied once, straight
    // from it, with no zero fill of the room made for them.
    try {
      out.append(window_.get() + window_pos_, count);
    } catch (const std::bad_alloc&) {
      throw Error("Out of memory");
    }
    window_pos_ += count;
    return count;
  }
  if (!size_known_) {
    AppendInPieces(out, count);
    return count;
  }
  Require(count);
  const std::size_t start = out.size();
  try {
    // With a capacity of 1,000, needing 8,000 reserves 9,000, while needing 1,100 reserves 2,000,
    // since doubling exceeds 1,237.
    const std::size_t needed = start + count;
    // Growing by doubling would leave a long text in a buffer of twice its
    // size, which the next short string then moves; an eighth more keeps that
    // string and the short ones after it in place.
    if (needed > out.capacity()) out.reserve(std::max(needed + needed / 8, 2 * out.capacity()));
    out.resize(needed);
  } catch (const std::bad_alloc&) {
    throw Error("Out of memory");
  }
  ReadExact({out.data() + start, count});
  return count;
}

std::string Stream::ReadString() {
  std::string text;
  AppendString(text);
  return text;
}

ByteBuffer Stream::ReadBytes(std::size_t count) {
  if (!size_known_) {
    // Gathered in a string first, so that the buffer of full size is made only once `count` bytes
    // have really arrived.
    std::string bytes;
    AppendInPieces(bytes, count);
    ByteBuffer buffer(count);
    std::memcpy(buffer.data(), bytes.data(), count);
    return buffer;
  }
  Require(count);
  ByteBuffer buffer(count);
  ReadExact({buffer.data(), count});
  return buffer;
}

}  // namespace krx
