// The table conversion of single-byte pages, the same on every system; the
// table itself and multi-byte pages are the converter's (posix/, windows/).
#include <cstring>

#include "platform/code_page.h"

namespace krx {

namespace {

// Texts longer than this are measured before they are converted.
constexpr std::size_t kMeasuredTextSize = 64 * 1024;

}  // namespace

bool CodePage::IsAscii(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

void CodePage::AppendUtf8(std::string_view bytes, std::string& out) {
  if (!single_byte_) {
    AppendWithConverter(bytes, out);
    return;
  }
  if (keeps_ascii_ && IsAscii(bytes)) {
    out.append(bytes);
    return;
  }
  // A long text is measured first, so that its room is what it needs: three
  // bytes a byte would triple a value of hundreds of megabytes.
  std::size_t room = 3 * bytes.size();
  if (bytes.size() > kMeasuredTextSize) {
    room = 0;
    for (const char byte : bytes) {
      room += static_cast<unsigned char>(table_[static_cast<unsigned char>(byte)][3]);
    }
  }
  // Every character is copied as three bytes and then counted by its length,
  // so the last one may write two bytes past the room it needs.
  const std::size_t old_size = out.size();
  out.resize(old_size + room + 2);
  char* to = out.data() + old_size;
  std::uint64_t replaced = 0;
  const char* from = bytes.data();
  const char* const end = from + bytes.size();
  while (from < end) {
    // ASCII eight bytes at a time, when the page keeps it.
    if (keeps_ascii_ && end - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, from, 8);
      if ((word & 0x8080808080808080u) == 0) {
        std::memcpy(to, from, 8);
        to += 8;
        from += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(*from++);
    const auto& utf8 = table_[byte];
    std::memcpy(to, utf8.data(), 3);
    to += utf8[3];
    replaced += undefined_[byte];
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  replaced_ += replaced;
}

}  // namespace krx
