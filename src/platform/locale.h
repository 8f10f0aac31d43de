// The user's locale: the settings that shape numbers and dates, the key
// comparison for custom field tags, and the current year for two-digit years.
//
// Usage:
//   std::setlocale(LC_ALL, "");
//   const krx::Locale locale = krx::Locale::FromEnvironment();
//   locale.collator.SortKey("Genre") == locale.collator.SortKey("GENRE");  // true
//
// Everything that depends on the locale takes a `const Locale&`, so tests can
// run any setting without that locale being installed.
#pragma once

#include <string>
#include <string_view>

#include "platform/collation.h"

namespace krx {

// Pattern language of `short_date_format`:
//   d     day without leading zero        dd    day, two digits
//   m     month without leading zero      mm    month, two digits
//   yy    last two digits of the year     yyyy  year, at least four digits
//   /     the date separator
//   "..." or '...'  literal text; any other character stands for itself.
// A run of one letter longer than listed takes its longest form (ddd is dd,
// yyy is yyyy, y is yy).
struct LocaleSettings {
  std::string decimal_separator = ".";
  std::string date_separator = "/";
  std::string short_date_format = "m/d/yy";
};

// Reads the settings of the C library's current locale (call setlocale first).
// A locale that supplies none (C, POSIX, C.UTF-8) gives the fallbacks above.
LocaleSettings ReadLocaleSettings();

struct Locale {
  LocaleSettings settings;
  Collator collator;
  int current_year = 2000;

  // The fallback settings, the root collation and the given year.
  static Locale Fallback(int current_year);
  // The settings and collation of the C library's current locale and today's year.
  static Locale FromEnvironment();
};

}  // namespace krx
