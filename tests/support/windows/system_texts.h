// What the system itself reports, for expectations that depend on the user's
// locale: error descriptions, the decimal separator, short dates.
#pragma once

#include <windows.h>

#include <string>

namespace krx::fixture {

// The system's text for an error in the user's language, in UTF-8 (as the
// programs write messages), with its ending.
inline std::string SystemText(DWORD error_number) {
  wchar_t wide[512] = {};
  const DWORD units = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, error_number, 0, wide, 512, nullptr);
  char text[2048] = {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), text,
                                           sizeof text, nullptr, nullptr);
  return std::string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

// That text without the trailing blanks, line break and full stop that an
// error message leaves out.
inline std::string SystemDescription(DWORD error_number) {
  std::string text = SystemText(error_number);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// Opening a file that does not exist.
inline std::string MissingFileDescription() { return SystemDescription(ERROR_FILE_NOT_FOUND); }
// Opening a folder as a catalog: access denied.
inline std::string FolderAsFileDescription() { return SystemDescription(ERROR_ACCESS_DENIED); }

}  // namespace krx::fixture

namespace krx::fixture {

// The user's decimal separator as the system writes a number with it.
inline std::string SystemDecimalSeparator() {
  char text[64] = {};
  const int length = ::GetNumberFormatA(LOCALE_USER_DEFAULT, 0, "1.5", nullptr, text, sizeof text);
  const std::string number(text, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  // "1" + separator + "5" and more decimals.
  const std::size_t five = number.find('5', 1);
  return five == std::string::npos ? std::string() : number.substr(1, five - 1);
}

// A date in the user's short date format, as the system renders it.
inline std::string SystemShortDate(int year, int month, int day) {
  SYSTEMTIME date{};
  date.wYear = static_cast<WORD>(year);
  date.wMonth = static_cast<WORD>(month);
  date.wDay = static_cast<WORD>(day);
  char text[128] = {};
  const int length =
      ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, sizeof text);
  return std::string(text, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
}

// The name of the user's locale ("en-US").
inline std::string UserLocaleName() {
  wchar_t wide[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = ::GetUserDefaultLocaleName(wide, LOCALE_NAME_MAX_LENGTH);
  std::string name;
  for (int i = 0; i + 1 < length; ++i) name += static_cast<char>(wide[i]);
  return name;
}

}  // namespace krx::fixture
