/*
 * Converts between day numbers and calendar dates by offsetting std::chrono's sys_days, and writes
 * and reads short dates by the pattern in the locale settings. Writing expands the pattern piece
 * by piece; reading takes from it just the order of day, month and year, collects the numbers with
 * a cursor over the text, then assigns and checks them. Text that does not fit gives an empty
 * result, not an error. Nothing is kept between calls, and the current year is passed in.
 */
#include "platform/calendar.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krx {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr sys_days kDayZero = sys_days{year{1899} / 12 / 30};
// Both bounds count from day zero, so the first is negative: -693593, against 2958465 for the
// last.
constexpr std::int64_t kFirstDay = (sys_days{year{1} / 1 / 1} - kDayZero).count();
constexpr std::int64_t kLastDay = (sys_days{year{9999} / 12 / 31} - kDayZero).count();

void AppendNumber(std::string& out, long long value, int min_digits) {
  if (value < 0) {
    out += '-';
    value = -value;  // Years and days are far from the limits of long long.
  }
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (auto digits = result.ptr - buffer; digits < min_digits; ++digits) out += '0';
  out.append(buffer, result.ptr);
}

// Length of the run of `c` (either case) starting at `pos`.
std::size_t RunLength(std::string_view text, std::size_t pos, char lower) {
  std::size_t end = pos;
  while (end < text.size() && (text[end] | 0x20) == lower) ++end;
  return end - pos;
}

// Gives '\0' for anything but d, m and y, which FormatDate then copies as literal text.
char LowerPatternLetter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return (lower == 'd' || lower == 'm' || lower == 'y') &&
                 ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
             ? lower
             : '\0';
}

enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

// The order of the first of the letters d, m and y outside quoted text.
DateOrder OrderOf(std::string_view pattern) {
  for (std::size_t pos = 0; pos < pattern.size(); ++pos) {
    const char c = pattern[pos];
    // Quoted text is skipped whole, so the d in 'de' does not decide the order. A quote that never
    // closes ends the search with month first.
    if (c == '"' || c == '\'') {
      const std::size_t close = pattern.find(c, pos + 1);
      if (close == std::string_view::npos) break;
      pos = close;
      continue;
    }
    switch (LowerPatternLetter(c)) {
      case 'd':
        return DateOrder::kDayMonthYear;
      case 'y':
        return DateOrder::kYearMonthDay;
      case 'm':
        return DateOrder::kMonthDayYear;
      default:
        break;
    }
  }
  return DateOrder::kMonthDayYear;
}

// An unsigned decimal number read from a date text; `value` saturates far
// above any valid day, month or year.
struct DateNumber {
  std::int64_t value = 0;
  std::size_t digits = 0;
};

class DateTextReader {
 public:
  DateTextReader(std::string_view text, std::string_view separator)
      : text_(text), separator_(separator) {}

  void SkipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::optional<DateNumber> Number() {
    SkipSpaces();
    DateNumber number;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // The value stops growing once it reaches 1,000,000, so it stays at or below 9,999,999 while
      // further digits are still consumed and counted.
      if (number.value < 1'000'000) number.value = number.value * 10 + (text_[pos_] - '0');
      ++number.digits;
      ++pos_;
    }
    if (number.digits == 0) return std::nullopt;
    return number;
  }

  // Spaces and the separator; the separator itself may begin with a space.
  bool Separator() {
    const std::size_t start = pos_;
    for (;;) {
      // The separator is tried before a space is given up, so one that begins with a space can
      // still match.
      if (text_.substr(pos_).starts_with(separator_)) {
        pos_ += separator_.size();
        return true;
      }
      if (pos_ >= text_.size() || text_[pos_] != ' ') break;
      ++pos_;
    }
    // A failed attempt consumes nothing, not even the spaces.
    pos_ = start;
    return false;
  }

  bool AtEnd() {
    SkipSpaces();
    return pos_ == text_.size();
  }

 private:
  std::string_view text_;
  std::string_view separator_;
  std::size_t pos_ = 0;
};

std::int64_t WindowYear(const DateNumber& number, int current_year) {
  // A year of three or more digits is taken as written: 0024 is the year 24.
  if (number.digits > 2) return number.value;
  const std::int64_t first = static_cast<std::int64_t>(current_year) - 50;
  // With current_year 2024, first is 1974. For 73, -1901 % 100 is -1, which the added 100 lifts to
  // 99, giving 2073; 74 has offset 0 and gives 1974.
  const std::int64_t offset = ((number.value - first) % 100 + 100) % 100;
  return first + offset;
}

}  // namespace

std::int64_t DayNumberFromDate(year_month_day date) { return (sys_days{date} - kDayZero).count(); }

std::optional<year_month_day> DateFromDayNumber(std::int64_t day_number) {
  // Checked before the conversion, because std::chrono::year has a limited range that an extreme
  // day number would exceed.
  if (day_number < kFirstDay || day_number > kLastDay) return std::nullopt;
  return year_month_day{kDayZero + days{day_number}};
}

void AppendIsoDate(std::chrono::year_month_day date, std::string& out) {
  const auto digits = [&](unsigned value, int width) {
    char text[4];
    // Filling from the right pads with zeros, so year 33 becomes 0033.
    for (int i = width - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    out.append(text, static_cast<std::size_t>(width));
  };
  digits(static_cast<unsigned>(static_cast<int>(date.year())), 4);
  out.push_back('-');
  digits(static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  digits(static_cast<unsigned>(date.day()), 2);
}

std::string FormatDate(year_month_day date, const LocaleSettings& settings) {
  const std::string_view pattern = settings.short_date_format;
  const int year_value = static_cast<int>(date.year());
  std::string out;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (c == '"' || c == '\'') {
      std::size_t close = pattern.find(c, pos + 1);
      // An unclosed quote makes the rest of the pattern literal; pos then lands one past the end,
      // which stops the loop.
      if (close == std::string_view::npos) close = pattern.size();
      out += pattern.substr(pos + 1, close - pos - 1);
      pos = close + 1;
      continue;
    }
    if (c == '/') {
      out += settings.date_separator;
      ++pos;
      continue;
    }
    const char letter = LowerPatternLetter(c);
    if (letter == '\0') {
      out += c;
      ++pos;
      continue;
    }
    const std::size_t run = RunLength(pattern, pos, letter);
    pos += run;
    switch (letter) {
      case 'd':
        AppendNumber(out, static_cast<unsigned>(date.day()), run >= 2 ? 2 : 1);
        break;
      case 'm':
        AppendNumber(out, static_cast<unsigned>(date.month()), run >= 2 ? 2 : 1);
        break;
      default:
        // For 2005, three or more letters give 2005, one or two give 05.
        if (run >= 3) {
          AppendNumber(out, year_value, 4);
        } else {
          AppendNumber(out, (year_value % 100 + 100) % 100, 2);
        }
        break;
    }
  }
  return out;
}

std::optional<year_month_day> ParseDateText(std::string_view text, const LocaleSettings& settings,
                                            int current_year) {
  // An empty separator would match everywhere without consuming anything, so a slash replaces it.
  const std::string_view separator =
      settings.date_separator.empty() ? std::string_view("/") : settings.date_separator;
  DateTextReader reader(text, separator);

  std::array<DateNumber, 3> numbers;
  std::size_t count = 0;
  // With "." as separator, "5.3." ends after two numbers, while "5." fails because no number
  // follows.
  while (count < numbers.size()) {
    const std::optional<DateNumber> number = reader.Number();
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    // After the last number, one more separator may close the text.
    if (!reader.Separator() || (count >= 2 && reader.AtEnd())) break;
  }
  if (count < 2 || !reader.AtEnd()) return std::nullopt;

  const DateOrder order = OrderOf(settings.short_date_format);
  std::int64_t year_value = current_year;
  DateNumber d, m;
  if (count == 2) {
    // Without a year, the year-first order also reads month then day: 5/3 is 3 May unless the day
    // comes first.
    const bool day_first = order == DateOrder::kDayMonthYear;
    d = numbers[day_first ? 0 : 1];
    m = numbers[day_first ? 1 : 0];
  } else {
    DateNumber y;
    switch (order) {
      case DateOrder::kDayMonthYear:
        d = numbers[0], m = numbers[1], y = numbers[2];
        break;
      case DateOrder::kYearMonthDay:
        y = numbers[0], m = numbers[1], d = numbers[2];
        break;
      case DateOrder::kMonthDayYear:
        m = numbers[0], d = numbers[1], y = numbers[2];
        break;
    }
    year_value = WindowYear(y, current_year);
  }

  // Ranges are checked on the wide integers, since chrono's narrower fields could turn a large
  // number into a valid-looking one.
  if (year_value < 1 || year_value > 9999 || m.value < 1 || m.value > 12 || d.value < 1 ||
      d.value > 31) {
    return std::nullopt;
  }
  const year_month_day date{year{static_cast<int>(year_value)},
                            month{static_cast<unsigned>(m.value)},
                            day{static_cast<unsigned>(d.value)}};
  // Rejects days the month lacks, such as 31 April or 29 February in a common year.
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace krx
