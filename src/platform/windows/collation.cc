#include "platform/collation.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

namespace krx {
namespace {

// The locale of a name: a Windows name ("de-DE") or a POSIX one ("de_DE.UTF-8",
// code set and modifier dropped). The user's own locale is LOCALE_USER_DEFAULT;
// "", "C", "POSIX" and names the system does not know give the invariant locale.
LCID LocaleOfName(std::string_view name) {
  if (const std::size_t end = name.find_first_of(".@"); end != std::string_view::npos) {
    name = name.substr(0, end);
  }
  if (name.empty() || name == "C" || name == "POSIX") return LOCALE_INVARIANT;
  std::wstring wide(name.begin(), name.end());  // locale names are ASCII
  std::replace(wide.begin(), wide.end(), L'_', L'-');
  wchar_t user[LOCALE_NAME_MAX_LENGTH] = {};
  if (::GetUserDefaultLocaleName(user, LOCALE_NAME_MAX_LENGTH) > 0 &&
      ::CompareStringOrdinal(user, -1, wide.c_str(), -1, TRUE) == CSTR_EQUAL) {
    return LOCALE_USER_DEFAULT;
  }
  const LCID lcid = ::LocaleNameToLCID(wide.c_str(), 0);
  return lcid != 0 ? lcid : LOCALE_INVARIANT;
}

int Length(std::string_view text) {
  return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
}

constexpr DWORD kFlags = NORM_IGNORECASE;

// The ANSI code page of a locale, which CompareStringA reads the bytes in; a
// locale without one (written in Unicode only) reads them in the system's.
std::string AnsiCodePageName(LCID locale) {
  DWORD page = 0;
  if (::GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(wchar_t)) == 0 ||
      page == CP_ACP) {
    page = ::GetACP();
  }
  return "windows-" + std::to_string(page);
}

}  // namespace

// The system compares: CompareStringA for order and equality, LCMapStringA
// for sort keys, both reading the bytes in the system's ANSI code page.
struct Collator::Impl {
  LCID locale = LOCALE_INVARIANT;
  std::string code_page;
  // LCMapStringA takes no empty text. A text of characters the comparison
  // ignores (a zero byte, say) has a key of level separators alone, which is
  // what the empty text must share with it.
  std::string empty_key;

  std::string Key(std::string_view text) const {
    const int length =
        ::LCMapStringA(locale, LCMAP_SORTKEY | kFlags, text.data(), Length(text), nullptr, 0);
    std::string key(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
      ::LCMapStringA(locale, LCMAP_SORTKEY | kFlags, text.data(), Length(text), key.data(), length);
    }
    // The key ends in a zero byte that only terminates it.
    if (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
  }
};

Collator::Collator(std::string_view locale_name)
    : impl_(std::make_unique<Impl>()), language_tag_(LanguageTagOf(locale_name)) {
  impl_->locale = LocaleOfName(locale_name);
  impl_->code_page = AnsiCodePageName(impl_->locale);
  const std::string nothing = impl_->Key(std::string_view("\0", 1));
  if (nothing.find_first_not_of('\x01') == std::string::npos) impl_->empty_key = nothing;
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

std::string Collator::SortKey(std::string_view cp1252) const {
  return cp1252.empty() ? impl_->empty_key : impl_->Key(cp1252);
}

const std::string& Collator::code_page() const { return impl_->code_page; }

int Collator::Compare(std::string_view a, std::string_view b) const {
  const int result =
      ::CompareStringA(impl_->locale, kFlags, a.data(), Length(a), b.data(), Length(b));
  if (result == CSTR_LESS_THAN) return -1;
  if (result == CSTR_GREATER_THAN) return 1;
  if (result == CSTR_EQUAL) return 0;
  // Only a text too long for the system fails here; its bytes decide.
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace krx
