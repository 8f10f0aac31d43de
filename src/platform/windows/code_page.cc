#include "platform/code_page.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace krx {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// The lowercase name without '-', '_' and spaces: "ISO_8859-1" is "iso88591".
std::string Simplified(std::string_view name) {
  std::string simple;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    simple += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return simple;
}

struct Alias {
  std::string_view name;
  UINT page;
};

// The names the system has no lookup for, as help texts list them; the
// spellings that differ only in case, '-', '_' and spaces open them too.
constexpr Alias kAliases[] = {
    {"utf-8", CP_UTF8},   {"us-ascii", 20127}, {"ascii", 20127},       {"latin1", 28591},
    {"latin2", 28592},    {"latin9", 28605},   {"koi8-r", 20866},      {"koi8-u", 21866},
    {"macintosh", 10000}, {"macroman", 10000}, {"x-mac-roman", 10000}, {"shift_jis", 932},
    {"sjis", 932},        {"gbk", 936},        {"gb2312", 936},        {"big5", 950},
    {"euc-kr", 949},      {"euc-jp", 20932},   {"gb18030", 54936},     {"tis-620", 874},
};

// Every name of kAliases, then the forms that name a page by its number.
constexpr auto kListedNames = [] {
  constexpr std::string_view kNumbered[] = {"windows-<n>", "cp<n>", "ibm<n>", "iso-8859-<n>",
                                            "<n>"};
  std::array<std::string_view, std::size(kAliases) + std::size(kNumbered)> names{};
  std::size_t at = 0;
  for (const Alias& alias : kAliases) names[at++] = alias.name;
  for (const std::string_view name : kNumbered) names[at++] = name;
  return names;
}();

// The Windows code page of a name, or 0: an alias, or "cp<n>", "windows<n>",
// "ibm<n>", "iso8859<n>" and a bare number.
UINT CodePageOfName(std::string_view name) {
  const std::string simple = Simplified(name);
  for (const Alias& alias : kAliases) {
    if (simple == Simplified(alias.name)) return alias.page;
  }
  std::string_view digits = simple;
  if (digits.starts_with("iso8859") && digits.size() > 7) {
    digits.remove_prefix(7);
    const int part = std::atoi(std::string(digits).c_str());
    return part >= 1 && part <= 15 &&
                   digits.find_first_not_of("0123456789") == std::string_view::npos
               ? static_cast<UINT>(28590 + part)
               : 0;
  }
  for (const std::string_view prefix : {"windows", "cp", "ibm"}) {
    if (digits.starts_with(prefix)) {
      digits.remove_prefix(prefix.size());
      break;
    }
  }
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return static_cast<UINT>(std::atoi(std::string(digits).c_str()));
}

// Appends UTF-16 units as UTF-8.
void AppendUtf16(const wchar_t* units, int count, std::string& out) {
  if (count <= 0) return;
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
  const std::size_t old_size = out.size();
  out.resize(old_size + static_cast<std::size_t>(length));
  ::WideCharToMultiByte(CP_UTF8, 0, units, count, out.data() + old_size, length, nullptr, nullptr);
}

// The UTF-16 of `bytes`, or nothing when the page does not define them all.
bool Decode(UINT page, std::string_view bytes, std::vector<wchar_t>& units) {
  if (bytes.empty()) {
    units.clear();
    return true;
  }
  const int in = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
  const int count = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), in, nullptr, 0);
  if (count <= 0) return false;
  units.resize(static_cast<std::size_t>(count));
  ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), in, units.data(), count);
  return true;
}

}  // namespace

struct CodePage::Converter {
  UINT page = 0;
  bool double_byte = false;  // lead bytes mark two-byte characters
};

void CodePage::ConverterDeleter::operator()(Converter* converter) const noexcept {
  delete converter;
}

std::span<const std::string_view> CodePage::ListedNames() { return kListedNames; }

CodePage CodePage::Open(std::string_view name) {
  CodePage page;
  page.name_ = std::string(name);
  page.converter_.reset(new Converter());
  const UINT id = CodePageOfName(name);
  CPINFO info{};
  if (id == 0 || !::IsValidCodePage(id) || !::GetCPInfo(id, &info)) {
    throw Error("Unknown code page \"" + page.name_ + "\"");
  }
  page.converter_->page = id;
  page.converter_->double_byte = info.MaxCharSize == 2 && info.LeadByte[0] != 0;

  // A page of single bytes becomes a table: each byte converted on its own.
  page.single_byte_ = info.MaxCharSize == 1;
  std::vector<wchar_t> units;
  for (int byte = 0; byte < 256 && page.single_byte_; ++byte) {
    const char in = static_cast<char>(byte);
    std::string utf8;
    const bool defined = Decode(id, std::string_view(&in, 1), units) && !units.empty();
    if (defined) AppendUtf16(units.data(), static_cast<int>(units.size()), utf8);
    page.EnterTableByte(byte, defined ? std::optional<std::string_view>(utf8) : std::nullopt);
  }
  page.FinishTable();
  return page;
}

// Multi-byte pages: a text the page defines whole is converted at once;
// otherwise character by character (one byte, or a lead byte and the next on a
// double-byte page, or on other pages the longest run the page defines), each
// character the page does not define becoming U+FFFD.
void CodePage::AppendWithConverter(std::string_view bytes, std::string& out) {
  const UINT page = converter_->page;
  std::vector<wchar_t> units;
  if (Decode(page, bytes, units)) {
    AppendUtf16(units.data(), static_cast<int>(units.size()), out);
    return;
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = 1;
    if (converter_->double_byte) {
      if (::IsDBCSLeadByteEx(page, static_cast<BYTE>(bytes[at])) && at + 1 < bytes.size()) {
        length = 2;
      }
    } else {
      // UTF-8 and the like: up to four bytes form one character.
      for (std::size_t n = std::min<std::size_t>(4, bytes.size() - at); n > 1; --n) {
        if (Decode(page, bytes.substr(at, n), units)) {
          length = n;
          break;
        }
      }
    }
    if (Decode(page, bytes.substr(at, length), units)) {
      AppendUtf16(units.data(), static_cast<int>(units.size()), out);
    } else {
      AppendUtf16(&kReplacement, 1, out);
      ++replaced_;
    }
    at += length;
  }
}

}  // namespace krx
