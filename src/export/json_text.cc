#include "export/json_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/error.h"

namespace krx {

void JsonOut::WriteEscaped(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t less = bytes.find('<', at);
    out_->Write(bytes.substr(at, less - at));
    if (less == std::string_view::npos) break;
    out_->Write("\\u003c");
    at = less + 1;
  }
}

namespace {

// Text is escaped a piece at a time into room for its worst case (six bytes
// a byte), so that the buffer's room stays small whatever the text's length.
constexpr std::size_t kEscapePiece = 4096;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Whether any of the eight bytes is a control character, '"' or '\\'.
// (Each test is exact for the word as a whole: a borrow starts only at a
// byte that matches.)
bool NeedsEscape(std::uint64_t word) {
  const auto below = [word](std::uint64_t n) { return (word - kOnes * n) & ~word & kHighs; };
  const auto equal = [word](char c) {
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighs;
  };
  return (below(0x20) | equal('"') | equal('\\')) != 0;
}

// Writes one byte escaped or as it is; returns the byte past it.
char* EscapeByte(unsigned char byte, char* to) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (byte >= 0x20 && byte != '"' && byte != '\\') {
    *to = static_cast<char>(byte);
    return to + 1;
  }
  to[0] = '\\';
  if (byte == '"' || byte == '\\') {
    to[1] = static_cast<char>(byte);
    return to + 2;
  }
  // The short escapes of '\b' to '\r' ('\v' has none).
  static constexpr char kShort[] = {'b', 't', 'n', 0, 'f', 'r'};
  if (byte >= '\b' && byte <= '\r' && kShort[byte - '\b'] != 0) {
    to[1] = kShort[byte - '\b'];
    return to + 2;
  }
  std::memcpy(to + 1, "u00", 3);
  to[4] = kHex[byte >> 4];
  to[5] = kHex[byte & 15];
  return to + 6;
}

// Escapes `piece` into `to`, which has room for six bytes a byte; returns the
// byte past the last written. Runs of plain bytes go eight at a time.
char* EscapePiece(std::string_view piece, char* to) {
  const char* from = piece.data();
  const char* const end = from + piece.size();
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    if (!NeedsEscape(word)) {
      std::memcpy(to, from, 8);
      to += 8;
    } else {
      for (int i = 0; i < 8; ++i) to = EscapeByte(static_cast<unsigned char>(from[i]), to);
    }
    from += 8;
  }
  // The last few bytes: one word ending at the end, which overlaps bytes
  // already written, tells whether they are plain.
  if (from < end && piece.size() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, end - 8, 8);
    if (!NeedsEscape(word)) {
      const auto rest = static_cast<std::size_t>(end - from);
      std::memcpy(to, from, rest);
      return to + rest;
    }
  }
  while (from < end) to = EscapeByte(static_cast<unsigned char>(*from++), to);
  return to;
}

}  // namespace

void JsonOut::Escaped(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += kEscapePiece) {
    const std::string_view piece = text.substr(at, kEscapePiece);
    const std::size_t room = 6 * piece.size();
    char* const begin = buffer.Push(room);
    char* const end = EscapePiece(piece, begin);
    buffer.Pop(room - static_cast<std::size_t>(end - begin));
    DrainWhenFull();
  }
}

void JsonString(JsonOut& json, std::string_view text) {
  // The opening quote as the value, so that the library places the value
  // (a comma, a key's colon); then the text escaped and the closing quote.
  json.Placed("\"", rapidjson::kStringType);
  json.Escaped(text);
  json.Raw("\"");
}

void JsonKey(JsonOut& json, std::string_view name) {
  // In an object the library takes a string value in a key's place as the key.
  json.Placed("\"", rapidjson::kStringType);
  json.Escaped(name);
  json.Raw("\"");
}

void* JsonAllocator::Malloc(std::size_t size) {
  if (size == 0) return nullptr;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* JsonAllocator::Realloc(void* block, std::size_t, std::size_t new_size) {
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  void* grown = std::realloc(block, new_size);
  if (grown == nullptr) throw std::bad_alloc();  // the old block stays the library's
  return grown;
}

void JsonAllocator::Free(void* block) noexcept { std::free(block); }

}  // namespace krx
