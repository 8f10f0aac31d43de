// Day numbers (days since 30 December 1899) to and from calendar dates, and
// short-date text in the user's pattern (see LocaleSettings).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace krx {

// Day 0 is 30 December 1899; day 2 is 1 January 1900.
std::int64_t DayNumberFromDate(std::chrono::year_month_day date);

// The calendar date of a day number, or nothing when it lies outside the years
// 1 to 9999.
std::optional<std::chrono::year_month_day> DateFromDayNumber(std::int64_t day_number);

// Appends `date` as "yyyy-mm-dd" (the years 1 to 9999).
void AppendIsoDate(std::chrono::year_month_day date, std::string& out);

// `date` rendered in the short date format of `settings`.
std::string FormatDate(std::chrono::year_month_day date, const LocaleSettings& settings);

// A short date text read by the locale's order and separator: two or three
// numbers, two-digit years placed in the window from current_year - 50 to
// current_year + 49, the result a real date in the years 1 to 9999.
std::optional<std::chrono::year_month_day> ParseDateText(std::string_view text,
                                                         const LocaleSettings& settings,
                                                         int current_year);

}  // namespace krx
