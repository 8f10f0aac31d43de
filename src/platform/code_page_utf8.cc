// The table conversion of single-byte pages, the same on every system; the
// table itself and multi-byte pages are the converter's (posix/, windows/).
#include <cstring>

#include "platform/code_page.h"

namespace krx {

namespace {

// Texts longer than this are measured before they are converted.
constexpr std::size_t kMeasuredTextSize = 64 * 1024;

}  // namespace

void CodePage::EnterTableByte(int byte, std::optional<std::string_view> utf8) {
  // Tables that pass a byte of 0x80 to 0x9F through as the C1 control of the
  // same number (windows-1252 does so for 0x81, 0x8D, 0x8F, 0x90 and 0x9D)
  // assign it no character: no text holds C1 controls.
  const bool passed_through = byte >= 0x80 && byte <= 0x9F && utf8 && utf8->size() == 2 &&
                              (*utf8)[0] == '\xC2' &&
                              static_cast<unsigned char>((*utf8)[1]) == byte;
  std::string_view text = utf8.value_or(std::string_view());
  if (!utf8 || passed_through) {
    undefined_[byte] = true;
    text = "\xEF\xBF\xBD";  // U+FFFD
  }
  if (text.size() > 3) {
    single_byte_ = false;
    return;
  }
  std::memcpy(table_[byte].data(), text.data(), text.size());
  table_[byte][3] = static_cast<char>(text.size());
}

void CodePage::FinishTable() {
  keeps_ascii_ = single_byte_;
  for (int byte = 0; byte < 0x80 && keeps_ascii_; ++byte) {
    keeps_ascii_ = table_[byte][3] == 1 && table_[byte][0] == byte;
  }
}

bool CodePage::IsAscii(std::string_view bytes) {
  std::size_t i = 0;
  // Four words at a time, tested together.
  for (; i + 32 <= bytes.size(); i += 32) {
    std::uint64_t words[4];
    std::memcpy(words, bytes.data() + i, 32);
    if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) != 0) return false;
  }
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
