/*
 * Checks conversion between day numbers, calendar dates and locale-shaped date text. Dates are
 * built by one helper and compared through another as ISO strings, with "none" standing for a
 * missing result, so one string comparison covers success and rejection. Most tests are tables
 * walked in a loop, and the parsing tables share a runner that takes the locale settings and the
 * current year. That year is passed in and not read from a clock, so expected results don't change
 * as time passes.
 */
#include "platform/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace krx {
namespace {

using std::chrono::year;
using std::chrono::year_month_day;

// Does no validation: year_month_day stores impossible combinations as they are, so a typo in a
// table gives a date that is not ok() and raises no error here.
year_month_day Ymd(int y, unsigned m, unsigned d) {
  return year_month_day{year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// Takes an optional so that parser results and plain dates both fit; a plain year_month_day
// converts implicitly. The text "none" can't collide with a date, because a formatted date
// contains digits and hyphens.
std::string Iso(const std::optional<year_month_day>& date) {
  if (!date) return "none";
  char buffer[32];
  // Zero padding keeps the width fixed for years 1 to 9999, so year 5 prints as 0005. The buffer
  // has room to spare even for the widest values the chrono types can hold.
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date->year()),
                static_cast<unsigned>(date->month()), static_cast<unsigned>(date->day()));
  return buffer;
}

// The three arguments have the same type, so the compiler won't catch a swap. The order is decimal
// separator, date separator, then short date pattern.
LocaleSettings Settings(std::string decimal, std::string date, std::string format) {
  return LocaleSettings{std::move(decimal), std::move(date), std::move(format)};
}

TEST(DayNumberTest, ConvertsBothWays) {
  struct Case {
    std::int64_t day_number;
    year_month_day date;
  };
  // Day 0 is 1899-12-30, and the count runs on through real calendar days, negative before that.
  // 1900 is not a leap year, so 60 is February 28 and 61 is March 1. The last two rows are the
  // ends of the supported range, 0001-01-01 and 9999-12-31.
  const Case cases[] = {
      {0, Ymd(1899, 12, 30)},   {1, Ymd(1899, 12, 31)},       {2, Ymd(1900, 1, 1)},
      {60, Ymd(1900, 2, 28)},   {61, Ymd(1900, 3, 1)},        {-1, Ymd(1899, 12, 29)},
      {25569, Ymd(1970, 1, 1)}, {36526, Ymd(2000, 1, 1)},     {36585, Ymd(2000, 2, 29)},
      {-693593, Ymd(1, 1, 1)},  {2958465, Ymd(9999, 12, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day_number);
    EXPECT_EQ(DayNumberFromDate(c.date), c.day_number);
    // Compares as text so that an empty result shows up as "none" in the failure message instead
    // of being dereferenced.
    EXPECT_EQ(Iso(DateFromDayNumber(c.day_number)), Iso(c.date));
  }
}

// Starts at March 1900 because the 1900 date system counts a February 29, 1900 that never existed.
// From serial 61 on both counts agree; before it they differ by one, so 1900-01-01 is serial 1 in
// a spreadsheet but day 2 here.
TEST(DayNumberTest, AreTheSpreadsheetsSerialsFromMarch1900) {
  // The serials a spreadsheet shows for these dates (1900 date system).
  const std::pair<year_month_day, std::int64_t> cases[] = {
      {Ymd(2024, 2, 29), 45351},   {Ymd(1900, 3, 1), 61},     {Ymd(1900, 12, 31), 366},
      {Ymd(1998, 10, 29), 36097},  {Ymd(2000, 2, 29), 36585}, {Ymd(1904, 2, 29), 1521},
      {Ymd(9999, 12, 31), 2958465}};
  for (const auto& [date, serial] : cases) EXPECT_EQ(DayNumberFromDate(date), serial) << Iso(date);
}

TEST(IsoDateTest, HasFourDigitYearsAndTwoDigitMonthsAndDays) {
  for (const year_month_day date :
       {Ymd(1, 1, 1), Ymd(999, 12, 31), Ymd(1900, 2, 28), Ymd(2024, 10, 9), Ymd(9999, 12, 31)}) {
    // The leading "x" shows that AppendIsoDate adds to the string and leaves existing content
    // alone.
    std::string iso = "x";
    AppendIsoDate(date, iso);
    EXPECT_EQ(iso, std::string("x").append(Iso(date)));
  }
}

TEST(DayNumberTest, RejectsDaysOutsideYearsOneToNineThousand) {
  // The first two values lie one day outside each end of the range. The others sit at the limits
  // of int64, where adding an epoch offset before checking the range would overflow.
  const std::int64_t cases[] = {-693594,
                                2958466,
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min() + 1,
                                std::numeric_limits<std::int64_t>::max() - 1};
  for (const std::int64_t day_number : cases) {
    SCOPED_TRACE(day_number);
    EXPECT_FALSE(DateFromDayNumber(day_number).has_value());
  }
}

TEST(FormatDateTest, FollowsThePattern) {
  struct Case {
    LocaleSettings settings;
    year_month_day date;
    std::string_view expected;
  };
  // Default-constructed settings give month, day and two-digit year with slashes and no padding.
  const LocaleSettings fallback;
  // A slash in the pattern stands for the locale's date separator: "dd/mm/yyyy" with "." gives
  // 31.12.2003. Pattern letters work in either case. Either kind of quote protects its content,
  // including the other kind, and an unclosed quote makes the rest literal.
  const Case cases[] = {
      {fallback, Ymd(1900, 1, 1), "1/1/00"},
      {fallback, Ymd(1900, 1, 2), "1/2/00"},
      {fallback, Ymd(2003, 12, 31), "12/31/03"},
      {Settings(",", ".", "dd/mm/yyyy"), Ymd(2003, 12, 31), "31.12.2003"},
      {Settings(",", ".", "dd/mm/yyyy"), Ymd(2003, 2, 1), "01.02.2003"},
      {Settings(".", "-", "yyyy/mm/dd"), Ymd(2003, 2, 1), "2003-02-01"},
      {Settings(".", "-", "yyyy/mm/dd"), Ymd(5, 1, 1), "0005-01-01"},
      {Settings(".", "-", "yyyy/mm/dd"), Ymd(999, 1, 1), "0999-01-01"},
      {Settings(".", "/", "d/m/yy"), Ymd(2005, 7, 4), "4/7/05"},
      {Settings(".", "/", "d/m/yy"), Ymd(1900, 10, 10), "10/10/00"},
      // Longer runs take the longest form; a single y is two digits.
      {Settings(".", "/", "ddd/mmmm/yyy"), Ymd(2005, 7, 4), "04/07/2005"},
      {Settings(".", "/", "d/m/y"), Ymd(2005, 7, 4), "4/7/05"},
      {Settings(".", "/", "MM/DD/YYYY"), Ymd(2005, 7, 4), "07/04/2005"},
      // Literal text, quoted or not, and a separator of several characters.
      {Settings(".", "/", "yyyy\"年\"mm\"月\"dd\"日\""), Ymd(2026, 3, 1), "2026年03月01日"},
      {Settings(".", "/", "'d='d, m"), Ymd(2026, 3, 1), "d=1, 3"},
      {Settings(".", "/", "'\"'dd'\"'"), Ymd(2026, 3, 1), "\"01\""},
      {Settings(".", ". ", "yyyy/mm/dd\".\""), Ymd(2026, 3, 1), "2026. 03. 01."},
      {Settings(".", "/", "dd \"unterminated"), Ymd(2026, 3, 1), "01 unterminated"},
      {Settings(".", "/", ""), Ymd(2026, 3, 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.settings.short_date_format << " " << Iso(c.date));
    EXPECT_EQ(FormatDate(c.date, c.settings), c.expected);
  }
}

TEST(FormatDateTest, RendersDayNumbersInTheFallbackFormat) {
  const LocaleSettings fallback;
  // Dereferencing without a check relies on days 2 and 3 being well inside the supported range.
  EXPECT_EQ(FormatDate(*DateFromDayNumber(2), fallback), "1/1/00");
  EXPECT_EQ(FormatDate(*DateFromDayNumber(3), fallback), "1/2/00");
}

struct ParseCase {
  std::string_view text;
  std::string expected;  // ISO date or "none"
};

// The current year supplies a missing year and places the window for short ones. The trace quotes
// the text so that leading and trailing blanks are visible in a failure.
void ExpectParses(const LocaleSettings& settings, int current_year,
                  const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' with " << settings.short_date_format);
    EXPECT_EQ(Iso(ParseDateText(c.text, settings, current_year)), c.expected);
  }
}

TEST(ParseDateTextTest, DayMonthYearWithSlash) {
  // The number of year digits matters, not just the value: "0" goes through the window and becomes
  // 2000, while "003" is taken literally as year 3. One trailing separator is accepted after two
  // or three numbers, but not after a single one. Spaces around numbers are allowed; tabs and
  // signs are not.
  ExpectParses(Settings(".", "/", "dd/mm/yyyy"), 2026,
               {
                   {"31/12/03", "2003-12-31"},
                   {"31/12/2003", "2003-12-31"},
                   {"1/2", "2026-02-01"},
                   {"1/2/", "2026-02-01"},
                   {"1/2/ ", "2026-02-01"},
                   {"29/2/01", "none"},
                   {"29/2/2024", "2024-02-29"},
                   {"29/2/00", "2000-02-29"},
                   {" 1 / 2 / 2003", "2003-02-01"},
                   {"1/2/2003/", "2003-02-01"},
                   {"1/2/2003 / ", "2003-02-01"},
                   {"1/2/2003 ", "2003-02-01"},
                   {"0000000000000000000001/01/2003", "2003-01-01"},
                   {"1/1/003", "0003-01-01"},
                   {"1/1/0", "2000-01-01"},
                   {"1/1/0001", "0001-01-01"},
                   {"31/12/9999", "9999-12-31"},
                   // The window for two-digit years: 1976 to 2075.
                   {"1/1/76", "1976-01-01"},
                   {"1/1/75", "2075-01-01"},
                   {"1/1/26", "2026-01-01"},
                   {"1/1/99", "1999-01-01"},
                   {"1/1/00", "2000-01-01"},
                   // Not a date text, or not a real date.
                   {"", "none"},
                   {" ", "none"},
                   {"12", "none"},
                   {"12/", "none"},
                   {"/1/2", "none"},
                   {"1//2", "none"},
                   {"1/2/2003//", "none"},
                   {"1/2/3/4", "none"},
                   {"1-2-2003", "none"},
                   {"1/2/2003x", "none"},
                   {"\t1/2/2003", "none"},
                   {"1/2/2003\t", "none"},
                   {"+1/2/2003", "none"},
                   {"1/-2/2003", "none"},
                   {"1 2/2003", "none"},
                   {"31/4/2003", "none"},
                   {"0/1/2003", "none"},
                   {"1/0/2003", "none"},
                   {"1/13/2003", "none"},
                   {"32/1/2003", "none"},
                   {"1/1/0000", "none"},
                   {"1/1/10000", "none"},
                   {"1/1/99999999999999999999999999999999", "none"},
                   {"99999999999999999999999999999999/1/2003", "none"},
               });
}

TEST(ParseDateTextTest, FallbackMonthDayYear) {
  // "31/12/03" fails because 31 is read as the month; the parser doesn't retry with day and month
  // swapped.
  ExpectParses(LocaleSettings{}, 2026,
               {
                   {"12/31/03", "2003-12-31"},
                   {"2/1", "2026-02-01"},
                   {"2/1/1900", "1900-02-01"},
                   {"31/12/03", "none"},
                   {"2.1.03", "none"},
               });
}

TEST(ParseDateTextTest, DayMonthYearWithDot) {
  // Only the configured separator counts, so slashes are rejected here even though the pattern
  // itself is written with them.
  ExpectParses(Settings(",", ".", "dd/mm/yyyy"), 2026,
               {
                   {"31.12.03", "2003-12-31"},
                   {"1.2", "2026-02-01"},
                   {"1.2.", "2026-02-01"},
                   {"31/12/03", "none"},
               });
}

TEST(ParseDateTextTest, YearMonthDay) {
  // With two numbers the year is the part left out, so "12-31" is month and day of the current
  // year, and "31-12" fails on month 31.
  ExpectParses(Settings(".", "-", "yyyy/mm/dd"), 2026,
               {
                   {"2003-12-31", "2003-12-31"},
                   {"03-12-31", "2003-12-31"},
                   {"12-31", "2026-12-31"},
                   {"31-12", "none"},
                   {"2003/12/31", "none"},
               });
}

TEST(ParseDateTextTest, OrderComesFromTheFirstPatternLetter) {
  struct Case {
    std::string_view format;
    std::string expected;  // "1/2/2003" read by the format's order
  };
  // Letters inside quotes don't decide the order: "'day' m/d/yy" is still month first. A pattern
  // with no date letter falls back to month, day, year. Dots in "D.M.Y" don't matter, since the
  // separator comes from the settings.
  const Case cases[] = {
      {"d/m/yy", "2003-02-01"},
      {"D.M.Y", "2003-02-01"},
      {"m/d/yy", "2003-01-02"},
      {"MM/dd/yyyy", "2003-01-02"},
      {"'day' m/d/yy", "2003-01-02"},
      {"\"year\" dd/mm/yy", "2003-02-01"},
      {"", "2003-01-02"},
      {"x", "2003-01-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Iso(ParseDateText("1/2/2003", Settings(".", "/", std::string(c.format)), 2026)),
              c.expected);
  }
  // Year first reads "2003/2/1" as year, month, day.
  EXPECT_EQ(Iso(ParseDateText("2003/2/1", Settings(".", "/", "Y/m/d"), 2026)), "2003-02-01");
}

TEST(ParseDateTextTest, SeparatorsOfSeveralCharactersOrSpaces) {
  // The space belongs to the separator, so "2003.2.1" doesn't match, yet the final ". " may be
  // present or absent.
  ExpectParses(
      Settings(".", ". ", "yyyy/mm/dd"), 2026,
      {{"2003. 2. 1. ", "2003-02-01"}, {"2003. 2. 1", "2003-02-01"}, {"2003.2.1", "none"}});
  // With a space as separator, blanks act both as separator and as padding, so "1  2" is still two
  // numbers and not an empty middle part.
  ExpectParses(Settings(".", " ", "dd/mm/yyyy"), 2026,
               {{"1 2 2003", "2003-02-01"}, {"1  2", "2026-02-01"}, {"1 2 ", "2026-02-01"}});
}

TEST(ParseDateTextTest, YearWindowFollowsTheCurrentYear) {
  const LocaleSettings dmy = Settings(".", "/", "dd/mm/yyyy");
  struct Case {
    int current_year;
    std::string_view text;
    std::string expected;
  };
  // The window runs from 50 years before the current year to 49 after it. For 1930 that is 1880 to
  // 1979, so 79 gives 1979 and 80 gives 1880. A result outside years 1 to 9999 is rejected: in
  // year 30, "80" would land on -20, and in 9990, "39" would land on 10039.
  const Case cases[] = {
      {2000, "1/1/50", "1950-01-01"}, {2000, "1/1/49", "2049-01-01"},
      {1930, "1/1/79", "1979-01-01"}, {1930, "1/1/80", "1880-01-01"},
      {30, "1/1/80", "none"},         {30, "1/1/79", "0079-01-01"},
      {9990, "1/1/39", "none"},       {9990, "1/1/40", "9940-01-01"},
      {9990, "1/1", "9990-01-01"},    {10000, "1/1", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current_year << " " << c.text);
    EXPECT_EQ(Iso(ParseDateText(c.text, dmy, c.current_year)), c.expected);
  }
}

// At the limits of int, moving 50 years back or 49 forward would overflow if done in int. Text
// that depends on the current year must yield nothing, while a four-digit year must parse
// regardless of it.
TEST(ParseDateTextTest, SurvivesExtremeCurrentYears) {
  const LocaleSettings dmy = Settings(".", "/", "dd/mm/yyyy");
  for (const int current_year :
       {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(current_year);
    EXPECT_FALSE(ParseDateText("1/1", dmy, current_year).has_value());
    EXPECT_FALSE(ParseDateText("1/1/03", dmy, current_year).has_value());
    EXPECT_EQ(Iso(ParseDateText("1/1/2003", dmy, current_year)), "2003-01-01");
  }
}

}  // namespace
}  // namespace krx
