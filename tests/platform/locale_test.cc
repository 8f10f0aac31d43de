#include "platform/locale.h"

#include "platform/posix_locale_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/calendar.h"

namespace krx {
namespace {

TEST(SettingsFromPosixTest, TranslatesShortDateFormats) {
  struct Case {
    std::string_view radix;
    std::string_view d_fmt;
    std::string_view decimal_separator;
    std::string_view date_separator;
    std::string_view short_date_format;
  };
  const Case cases[] = {
      {",", "%d.%m.%Y", ",", ".", "dd/mm/yyyy"},
      {".", "%Y-%m-%d", ".", "-", "yyyy/mm/dd"},
      {".", "%m/%d/%Y", ".", "/", "mm/dd/yyyy"},
      {".", "%m/%d/%y", ".", "/", "mm/dd/yy"},
      {".", "%D", ".", "/", "mm/dd/yy"},
      {".", "%F", ".", "-", "yyyy/mm/dd"},
      {",", "%e.%m.%y", ",", ".", "d/mm/yy"},
      {",", "%-d.%-m.%Y", ",", ".", "d/m/yyyy"},
      {",", "%_d.%_m.%Y", ",", ".", "d/m/yyyy"},
      {".", "%Ey/%Om/%Od", ".", "/", "yy/mm/dd"},
      {".", "%02d/%m/%Y", ".", "/", "dd/mm/yyyy"},
      // Letters between the first two numbers are no separator.
      {".", "%Y年%m月%d日", ".", "/", "yyyy\"年\"mm\"月\"dd\"日\""},
      // The separator may be several characters; other literal text is quoted.
      {",", "%Y. %m. %d.", ",", ". ", "yyyy/mm/dd\".\""},
      {".", "%d\xC2\xB7%m\xC2\xB7%Y", ".", "\xC2\xB7", "dd/mm/yyyy"},
      {".", "%d.%m.%Y.", ".", ".", "dd/mm/yyyy/"},
      {".", "%d.%m.%Y\"", ".", ".", "dd/mm/yyyy'\"'"},
      {".", "%d\"%m\"%Y", ".", "\"", "dd/mm/yyyy"},
      {".", "%d%%%m%%%Y", ".", "%", "dd/mm/yyyy"},
      {".", "%d.%m.%Y / %y", ".", ".", "dd/mm/yyyy\" / \"yy"},
      // Other conversions are dropped.
      {".", "%a %d.%m.%Y", ".", ".", "\" \"dd/mm/yyyy"},
      {".", "%d%A.%m.%Y", ".", ".", "dd/mm/yyyy"},
      {".", "%d%m%Y", ".", "/", "ddmmyyyy"},
      {".", "%d", ".", "/", "dd"},
      {".", "%d.%m.%Y%", ".", ".", "dd/mm/yyyy\"%\""},
      // Nothing usable: the fallbacks.
      {"", "", ".", "/", "m/d/yy"},
      {"", "%A %H:%M", ".", "/", "m/d/yy"},
      {"\xD9\xAB", "", "\xD9\xAB", "/", "m/d/yy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radix << " " << c.d_fmt);
    const LocaleSettings settings = SettingsFromPosix(c.radix, c.d_fmt);
    EXPECT_EQ(settings.decimal_separator, c.decimal_separator);
    EXPECT_EQ(settings.date_separator, c.date_separator);
    EXPECT_EQ(settings.short_date_format, c.short_date_format);
  }
}

TEST(SettingsFromPosixTest, TranslatedFormatsRenderAsTheLocaleWould) {
  struct Case {
    std::string_view d_fmt;
    std::string_view expected;  // 1 March 2026
    bool reads_back;            // literal text after the last number does not read
  };
  const Case cases[] = {
      {"%d.%m.%Y", "01.03.2026", true},        {"%Y-%m-%d", "2026-03-01", true},
      {"%m/%d/%y", "03/01/26", true},          {"%e/%-m/%y", "1/3/26", true},
      {"%d.%m.%Y.", "01.03.2026.", true},      {"%Y年%m月%d日", "2026年03月01日", false},
      {"%Y. %m. %d.", "2026. 03. 01.", false}, {"%d.%m.%Y\"", "01.03.2026\"", false},
  };
  const std::chrono::year_month_day date{std::chrono::year{2026}, std::chrono::March,
                                         std::chrono::day{1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d_fmt);
    const LocaleSettings settings = SettingsFromPosix(".", c.d_fmt);
    EXPECT_EQ(FormatDate(date, settings), c.expected);
    EXPECT_EQ(ParseDateText(FormatDate(date, settings), settings, 2026).has_value(), c.reads_back);
    if (c.reads_back) {
      EXPECT_EQ(ParseDateText(c.expected, settings, 2026), date);
    }
  }
}

// Switches the C library's locale for one test and restores it afterwards.
class ScopedCLocale {
 public:
  explicit ScopedCLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedCLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(ReadLocaleSettingsTest, NeutralLocalesGiveTheFallbacks) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8"}) {
    SCOPED_TRACE(name);
    const ScopedCLocale scoped(name);
    if (!scoped.ok()) continue;  // C.UTF-8 is missing on some systems.
    const LocaleSettings settings = ReadLocaleSettings();
    EXPECT_EQ(settings.decimal_separator, ".");
    EXPECT_EQ(settings.date_separator, "/");
    EXPECT_EQ(settings.short_date_format, "m/d/yy");
  }
}

TEST(LocaleTest, FallbackUsesTheGivenYearAndRootCollation) {
  const Locale locale = Locale::Fallback(2026);
  EXPECT_EQ(locale.current_year, 2026);
  EXPECT_EQ(locale.settings.decimal_separator, ".");
  EXPECT_EQ(locale.settings.date_separator, "/");
  EXPECT_EQ(locale.settings.short_date_format, "m/d/yy");
  EXPECT_EQ(locale.collator.Compare("Genre", "GENRE"), 0);
  EXPECT_LT(locale.collator.Compare("alpha", "Beta"), 0);
}

TEST(LocaleTest, FromEnvironmentReadsTheCurrentLocaleAndYear) {
  const ScopedCLocale scoped("C");
  ASSERT_TRUE(scoped.ok());
  const Locale locale = Locale::FromEnvironment();
  EXPECT_EQ(locale.settings.short_date_format, "m/d/yy");
  EXPECT_EQ(locale.collator.Compare("Genre", "GENRE"), 0);
  // The clock of any machine running this is past the year this was written.
  EXPECT_GE(locale.current_year, 2025);
  EXPECT_LE(locale.current_year, 9999);
}

// Two-digit years fall in the hundred years around the year of the clock the
// program sees. ctest runs this at fixed instants, years past a 32-bit time_t
// among them, and names the year the clock is set to in KRX_EXPECTED_YEAR.
TEST(LocaleTest, TwoDigitYearsFollowTheClock) {
  const ScopedCLocale scoped("C");
  ASSERT_TRUE(scoped.ok());
  const Locale locale = Locale::FromEnvironment();
  const int year = locale.current_year;
  if (const char* expected = std::getenv("KRX_EXPECTED_YEAR"); expected != nullptr) {
    EXPECT_EQ(year, std::atoi(expected));
  }
  const auto two_digits = [](int full_year) {
    const std::string digits = std::to_string(100 + full_year % 100);
    return "1/1/" + digits.substr(digits.size() - 2);
  };
  for (const int full_year : {year - 50, year - 1, year, year + 1, year + 49}) {
    SCOPED_TRACE(full_year);
    EXPECT_EQ(ParseDateText(two_digits(full_year), locale.settings, year),
              std::chrono::year{full_year} / std::chrono::January / 1);
  }
}

}  // namespace
}  // namespace krx
