// A buffered, bounded reader over a ByteSource.
//
// Usage:
//   krx::MemorySource source(bytes);
//   krx::Stream stream(source);
//   stream.Seek(65);
//   std::int32_t n = stream.ReadInt32();        // "Stream read error" past the end
//   std::string text = stream.ReadString();
//
// Every exact read checks the bytes that remain before it allocates or copies
// anything, so no length read from a file can drive a large allocation. A
// source whose size is unknown (a pipe) is read in pieces instead, so that
// memory grows only with the bytes that actually arrive.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"
#include "platform/byte_source.h"
#include "platform/read_ahead.h"

namespace krx {

class Stream {
 public:
  // With `read_ahead`, a source of known size is read ahead on a thread of its
  // own (the source must then allow reads from two threads).
  explicit Stream(ByteSource& source, bool read_ahead = false);
  ~Stream();

  // The read position, counted from the start of the source.
  std::uint64_t Position() const { return window_start_ + window_pos_; }
  // The size of the source, when it is known.
  std::optional<std::uint64_t> Size() const {
    return size_known_ ? std::optional<std::uint64_t>(size_) : std::nullopt;
  }
  // Whether no byte is left to read (a source without a size is asked).
  bool AtEnd();
  // The bytes from the read position to the end; a source without a size is
  // read to its end to count them.
  std::uint64_t BytesToEnd();
  // Moves the read position; positions past the end are allowed (reads fail).
  // A source without a size moves forward only.
  void Seek(std::uint64_t position);
  // Advances by `count` bytes or fails with "Stream read error"; skipped bytes
  // are not read where the source can seek.
  void Skip(std::uint64_t count);

  // The bytes already read ahead from the read position on (possibly none),
  // for parsing in place; Consume then moves past those used.
  std::string_view Buffered() const {
    return {window_.get() + window_pos_, window_len_ - window_pos_};
  }
  void Consume(std::size_t count) { window_pos_ += std::min(count, window_len_ - window_pos_); }

  // Plain read: copies up to out.size() bytes and returns how many; advances by that.
  std::size_t Read(std::span<char> out);
  // Exact read: copies out.size() bytes or fails with "Stream read error".
  void ReadExact(std::span<char> out);

  // Fixed-width items; each advances by its width or fails with "Stream read error".
  std::int32_t ReadInt32() {
    char bytes[4];
    ReadSmall(bytes, 4);
    return LoadLittleEndianInt32(bytes);
  }
  std::uint8_t ReadByte() {
    char byte;
    ReadSmall(&byte, 1);
    return static_cast<std::uint8_t>(byte);
  }

  // One length-prefixed string: an int32 length, then that many bytes; a
  // length of 0 or less is the empty string with no bytes after it.
  std::string ReadString();
  // The same string appended to `out`; returns its length. When `out` must
  // grow, it keeps an eighth of its new size spare.
  std::size_t AppendString(std::string& out);
  // `count` bytes into a new buffer.
  ByteBuffer ReadBytes(std::size_t count);

  static std::int32_t LoadLittleEndianInt32(const char* bytes) {
    if constexpr (std::endian::native == std::endian::little) {  // one load
      std::int32_t value;
      std::memcpy(&value, bytes, sizeof value);
      return value;
    }
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(value);  // two's complement, as C++20 defines
  }

 private:
  static constexpr std::size_t kWindowSize = 128 * 1024;
  // Reads of at least this many bytes that the window cannot serve go straight
  // into the caller's memory. After one, the window is refilled with this many
  // bytes only, doubling up to kWindowSize on each refill after: the small items
  // between large ones (pictures) fill a small window, and the next large item
  // is then mostly read directly instead of being copied through the window.
  static constexpr std::size_t kDirectReadSize = 16 * 1024;

  // For a source of known size: the bytes left.
  std::uint64_t Remaining() const { return size_ > Position() ? size_ - Position() : 0; }
  // Fails with "Stream read error" unless `count` bytes remain; a source
  // without a size cannot tell, and fails when a read comes up short.
  void Require(std::uint64_t count) const;
  // Refills the window at the read position; false at the end of the source.
  bool Refill();
  // `count` bytes appended to `out` in pieces, for a source without a size.
  void AppendInPieces(std::string& out, std::size_t count);
  void ReadSmall(char* out, std::size_t count) {
    if (window_len_ - window_pos_ >= count) {
      std::memcpy(out, window_.get() + window_pos_, count);
      window_pos_ += count;
    } else {
      ReadExact({out, count});
    }
  }

  ByteSource& source_;
  std::unique_ptr<ReadAhead> read_ahead_;
  bool size_known_;
  std::uint64_t size_;  // the source's size when known
  std::unique_ptr<char[]> window_;
  std::uint64_t window_start_ = 0;         // source offset of window_[0]
  std::size_t window_len_ = 0;             // valid bytes in the window
  std::size_t window_pos_ = 0;             // read position inside the window
  std::size_t refill_size_ = kWindowSize;  // bytes the next refill asks for
};

}  // namespace krx
