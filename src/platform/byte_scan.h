// Looking for a few bytes in a text eight bytes at a time: a byte of
// word ^ (the byte repeated) is zero exactly where the word holds that byte.
//
// Usage:
//   if (krx::HoldsAnyOf(text, {',', '"', '\r', '\n'})) ...  // quote the field
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace krx {

// Whether `text` holds any of `bytes`.
inline bool HoldsAnyOf(std::string_view text, std::initializer_list<char> bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    std::uint64_t found = 0;
    for (const char byte : bytes) {
      const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(byte));
      found |= (x - kOnes) & ~x & kHighs;  // exact for the word: a borrow starts only at a zero
    }
    if (found != 0) return true;
  }
  for (; i < text.size(); ++i) {
    for (const char byte : bytes) {
      if (text[i] == byte) return true;
    }
  }
  return false;
}

}  // namespace krx
