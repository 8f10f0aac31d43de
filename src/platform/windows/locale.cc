#include "platform/locale.h"

#include <windows.h>

#include <string>

namespace krx {
namespace {

// One setting of the user's locale, or "" when the system has none.
std::string UserLocaleInfo(LCTYPE type) {
  char buffer[256] = {};
  const int length = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
  return length > 1 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
}

std::string UserLocaleName() {
  wchar_t wide[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = ::GetUserDefaultLocaleName(wide, LOCALE_NAME_MAX_LENGTH);
  std::string name;
  for (int i = 0; i + 1 < length; ++i) name += static_cast<char>(wide[i]);  // ASCII
  return name;
}

int CurrentLocalYear() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return now.wYear;
}

}  // namespace

// The system's short date pattern uses the letters d, M and y and quotes
// literal text in single quotes, which the date code reads as it stands; the
// date separator appears in it literally.
LocaleSettings ReadLocaleSettings() {
  LocaleSettings settings;
  if (std::string decimal = UserLocaleInfo(LOCALE_SDECIMAL); !decimal.empty()) {
    settings.decimal_separator = std::move(decimal);
  }
  if (std::string date = UserLocaleInfo(LOCALE_SDATE); !date.empty()) {
    settings.date_separator = std::move(date);
  }
  if (std::string pattern = UserLocaleInfo(LOCALE_SSHORTDATE); !pattern.empty()) {
    settings.short_date_format = std::move(pattern);
  }
  return settings;
}

Locale Locale::Fallback(int current_year) {
  return Locale{LocaleSettings{}, Collator(), current_year};
}

Locale Locale::FromEnvironment() {
  return Locale{ReadLocaleSettings(), Collator(UserLocaleName()), CurrentLocalYear()};
}

}  // namespace krx
