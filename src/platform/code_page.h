// Texts in a code page turned into UTF-8.
//
// Usage:
//   krx::CodePage page = krx::CodePage::Open("windows-1252");  // throws krx::Error
//   std::string utf8;
//   page.AppendUtf8("Jos\xe9", utf8);  // "José"
//   page.replaced();                   // bytes the page does not define, each now U+FFFD
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace krx {

// The ANSI code page that Windows gives the locale of a POSIX or Windows
// locale name ("ja_JP.UTF-8", "sr_RS@latin", "zh-Hant-TW"), as a name Open
// takes: "windows-932" for Japanese, "windows-1250" for Polish, and
// "windows-1252" for the locales of Western Europe, "C" and names it does
// not know.
std::string AnsiCodePageOfLocale(std::string_view locale_name);

class CodePage {
 public:
  // Opens the converter with this name (any name the converter library knows).
  // Fails with "Unknown code page "<name>"".
  static CodePage Open(std::string_view name);
  // The names Open takes, for help texts, where the build lists them itself
  // (on Windows, whose system knows code pages by number only); "<n>" stands
  // for a code page number. Empty where any name the converter library (ICU)
  // knows opens a page.
  static std::span<const std::string_view> ListedNames();

  CodePage(CodePage&&) noexcept = default;
  CodePage& operator=(CodePage&&) noexcept = default;
  ~CodePage() = default;

  // Appends `bytes` as UTF-8 to `out`; a byte sequence the page does not
  // define becomes U+FFFD and is counted. In a single-byte page, a byte of 0x80
  // to 0x9F that the page passes through as a C1 control counts as undefined.
  // A zero byte is an ordinary character.
  void AppendUtf8(std::string_view bytes, std::string& out);
  // Whether every ASCII text stays as it is (then it needs no conversion).
  bool KeepsAscii() const { return keeps_ascii_; }
  // Whether every byte is below 0x80.
  static bool IsAscii(std::string_view bytes);

  // The number of undefined byte sequences replaced so far.
  std::uint64_t replaced() const { return replaced_; }
  const std::string& name() const { return name_; }

 private:
  struct Converter;  // the system's
  struct ConverterDeleter {
    void operator()(Converter* converter) const noexcept;
  };
  CodePage() = default;
  void AppendWithConverter(std::string_view bytes, std::string& out);
  // Enters the UTF-8 of `byte` (none: the page does not define it) in the
  // single-byte table, U+FFFD for an undefined byte; a byte for more than one
  // BMP character ends the table (single_byte_ false: the converter is used).
  void EnterTableByte(int byte, std::optional<std::string_view> utf8);
  // Once every byte is entered: whether the table keeps ASCII as it is.
  void FinishTable();

  std::string name_;
  // Single-byte pages: the UTF-8 of every byte (up to 3 bytes, length in [3]),
  // with U+FFFD for undefined bytes; multi-byte pages go through `converter_`.
  bool single_byte_ = false;
  bool keeps_ascii_ = false;
  std::array<std::array<char, 4>, 256> table_{};
  std::array<bool, 256> undefined_{};
  std::unique_ptr<Converter, ConverterDeleter> converter_;
  std::uint64_t replaced_ = 0;
};

}  // namespace krx
