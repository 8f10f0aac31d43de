/*
 * Runs tables of input texts through TextToFieldType and ConvertFieldValue and compares what comes
 * back with the expected type or text. Most tests hand a table to ExpectConverts with a field type
 * and one of the fixture's locales, because the separators and the date format change what is
 * accepted and written. For numbers and dates an empty result means that the text was refused. The
 * last test builds thousands of short texts and checks the shape of the results instead of exact
 * values.
 */
#include "catalog/field_value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krx {
namespace {

using namespace std::literals;

// Fixes the year that dates without one receive: "1/2" read day first becomes 01/02/2026 whenever
// the tests run.
constexpr int kYear = 2026;

// All three arguments are strings, so a swapped pair would still compile. The format is written
// with "/", and the date separator takes its place in the output: "." with "dd/mm/yyyy" gives
// 31.12.2003.
Locale MakeLocale(std::string decimal, std::string date, std::string format) {
  return Locale{LocaleSettings{std::move(decimal), std::move(date), std::move(format)}, Collator(),
                kYear};
}

// The three kinds of settings the converter meets: the fallback (m/d/yy),
// day.month.year with a decimal comma, and year first with "-".
class FieldValueTest : public testing::Test {
 protected:
  const Locale fallback_ = Locale::Fallback(kYear);
  const Locale day_first_ = MakeLocale(",", ".", "dd/mm/yyyy");
  const Locale year_first_ = MakeLocale(".", "-", "yyyy/mm/dd");
  const Locale day_first_slash_ = MakeLocale(".", "/", "dd/mm/yyyy");
};

// Both views point at literals, which outlive the tables. Inputs with a zero byte need the sv
// suffix, as a view of a plain literal would end there.
struct Case {
  std::string_view value;
  std::string_view expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports all bad rows. The trace tells
// apart tables that run under several types or locales.
void ExpectConverts(FieldType type, const Locale& locale, const std::vector<Case>& cases,
                    bool allow_today = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << " value '" << c.value
                                    << "' decimal '" << locale.settings.decimal_separator << "'");
    EXPECT_EQ(ConvertFieldValue(c.value, type, allow_today, locale), c.expected);
  }
}

// A name must match in full apart from ASCII case, and anything else falls back to ftString. Bytes
// above 0x7F do not fold to letters: 0xC6 is 'F' (0x46) with the high bit set, so "\xC6TDATE" must
// not become ftDate.
TEST(TextToFieldTypeTest, MatchesNamesWithAsciiLettersInAnyCase) {
  struct NameCase {
    std::string_view name;
    FieldType expected;
  };
  const NameCase cases[] = {
      {"FTINTEGER", ftInteger}, {"ftinteger", ftInteger}, {"FtReal", ftReal},
      {"ftBOOLEAN", ftBoolean}, {"ftDate", ftDate},       {"FtDaTe", ftDate},
      {"FTLIST", ftList},       {"fttext", ftText},       {"ftUrl", ftUrl},
      {"FTDATE ", ftString},    {" FTDATE", ftString},    {"DATE", ftString},
      {"", ftString},           {"FTSTRING", ftString},   {"ftdate\0"sv, ftString},
      {"FTDAT", ftString},      {"ftdat\xC9", ftString},  {"FTDATEE", ftString},
      {"ft_date", ftString},    {"\xC6TDATE", ftString},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextToFieldType(c.name), c.expected);
  }
}

TEST_F(FieldValueTest, EmptyValueIsEmptyForEveryType) {
  for (int type = 0; type < 256; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ConvertFieldValue("", static_cast<FieldType>(type), true, fallback_), "");
  }
}

TEST_F(FieldValueTest, IntegerTextsInShortestFormStayAsWritten) {
  ExpectConverts(ftInteger, fallback_,
                 {
                     {"0", "0"},
                     {"-7", "-7"},
                     {"-00", "0"},
                     {"-", ""},
                     {"123456789012345678", "123456789012345678"},
                     {"-123456789012345678", "-123456789012345678"},
                     {"1234567890123456789", "1234567890123456789"},
                     {"12a", ""},
                 });
}

TEST_F(FieldValueTest, IntegerTruncatesTowardZero) {
  // The range applies after the exponent and the truncation, not to the digits as written:
  // 92233720368547758070e-1 fits as 9223372036854775807, and a fraction of .999 on that limit is
  // simply dropped. A lone point counts as zero, so ".e5" is 0 while "e5" is refused. Outer spaces
  // are ignored but a tab is not. Exponents too long for a machine integer still give a definite
  // answer: 0 for zero digits or a negative exponent, out of range otherwise.
  ExpectConverts(ftInteger, fallback_,
                 {
                     {"42", "42"},
                     {" 7 ", "7"},
                     {"+3", "3"},
                     {"-3", "-3"},
                     {"007", "7"},
                     {"-0", "0"},
                     {"1.9", "1"},
                     {"-1.9", "-1"},
                     {"-0.5", "0"},
                     {".", "0"},
                     {"-.", "0"},
                     {"5.", "5"},
                     {".5", "0"},
                     {"2.5E2", "250"},
                     {"1E+2", "100"},
                     {"1.5e1", "15"},
                     {"123.456e-2", "1"},
                     {"1e18", "1000000000000000000"},
                     {"9223372036854775807", "9223372036854775807"},
                     {"-9223372036854775808", "-9223372036854775808"},
                     {"9223372036854775807.999", "9223372036854775807"},
                     {"92233720368547758070e-1", "9223372036854775807"},
                     {"0000000000009223372036854775807", "9223372036854775807"},
                     {"1e-999999999", "0"},
                     {"0e999999999999999999999999", "0"},
                     {"1e-99999999999999999999999", "0"},
                     // Out of range.
                     {"9223372036854775808", ""},
                     {"-9223372036854775809", ""},
                     {"1E19", ""},
                     {"10000000000000000000", ""},
                     {"1e999999999", ""},
                     {"1e99999999999999999999999", ""},
                     // Not a number text.
                     {"1,5", ""},
                     {"12abc", ""},
                     {"--1", ""},
                     {"+-1", ""},
                     {"+", ""},
                     {"-", ""},
                     {" ", ""},
                     {"e5", ""},
                     {".e5", "0"},
                     {"1e", ""},
                     {"1e+", ""},
                     {"1e5.0", ""},
                     {"1 000", ""},
                     {"\t1", ""},
                     {"1\0"sv, ""},
                     {"0x10", ""},
                     {"1..2", ""},
                 });
}

TEST_F(FieldValueTest, IntegerReadsOnlyTheLocaleDecimalSeparator) {
  ExpectConverts(ftInteger, day_first_, {{"1,9", "1"}, {"-1,9E1", "-19"}, {"1.9", ""}});
  // A separator may be longer than one byte and has to match whole, so "12<9" is refused.
  const Locale long_separator = MakeLocale("<>", "/", "m/d/yy");
  ExpectConverts(ftInteger, long_separator, {{"12<>9", "12"}, {"12<9", ""}, {"12.9", ""}});
}

TEST_F(FieldValueTest, RealRoundsToThreeDecimals) {
  // Halves round away from zero (-2.0005 gives -2.001), and a result of zero drops its sign.
  // Because of the earlier rounding to 18 digits, two roundings can add up:
  // 0.0004999999999999999999 first becomes 0.0005 and then 0.001, although it lies below the half.
  ExpectConverts(ftReal, fallback_,
                 {
                     {"2", "2.000"},
                     {" -2 ", "-2.000"},
                     {"0", "0.000"},
                     {"-0", "0.000"},
                     {".", "0.000"},
                     {"1.2345", "1.235"},
                     {"1.2344999", "1.234"},
                     {"-2.0005", "-2.001"},
                     {"0.0004", "0.000"},
                     {"-0.0004", "0.000"},
                     {"0.0005", "0.001"},
                     {"-0.0005", "-0.001"},
                     {"0.00049999999", "0.000"},
                     {"999.9995", "1000.000"},
                     {"-999.9995", "-1000.000"},
                     {"0.1e1", "1.000"},
                     {"12.5e-1", "1.250"},
                     {"1e-999999999", "0.000"},
                     {"-1e-999999999", "0.000"},
                     {"1e-99999999999999999999999", "0.000"},
                     {"999999999999999999", "999999999999999999.000"},
                     {"-999999999999999999", "-999999999999999999.000"},
                     // More than 18 significant digits round to 18 first.
                     {"12345678901234567890e-5", "123456789012345.679"},
                     {"0.0004999999999999999999", "0.001"},
                     {"1.99999999999999999999", "2.000"},
                     // Not a number text.
                     {"2,5", ""},
                     {"abc", ""},
                     {"1e", ""},
                 });
}

TEST_F(FieldValueTest, RealFromTenToTheEighteenUsesTheGeneralForm) {
  // This form keeps up to 15 significant digits. The bound is tested after the 18-digit rounding,
  // so 999999999999999999.9 becomes 1E18 and leaves the fixed form. In 1234567890123454999e2 the
  // first rounding gives 123456789012345500, whose 500 lifts the 15th digit from 5 to 6; one
  // direct rounding would leave 5. Exponents stay exact beyond 64 bits, as when 12.5 moves
  // 99999999999999999999 up by one.
  ExpectConverts(ftReal, fallback_,
                 {
                     {"1e18", "1E18"},
                     {"1000000000000000000", "1E18"},
                     {"-1.5E20", "-1.5E20"},
                     {"123456789012345678901", "1.23456789012346E20"},
                     {"999999999999999999.9", "1E18"},
                     {"9999999999999999e10", "1E26"},
                     {"123456789012344999e10", "1.23456789012345E27"},
                     // The 18-digit rounding comes before the 15-digit one.
                     {"1234567890123454999e2", "1.23456789012346E20"},
                     {"1e999999999", "1E999999999"},
                     {"-25e999999999", "-2.5E1000000000"},
                     {"1e99999999999999999999999", "1E99999999999999999999999"},
                     {"12.5e99999999999999999999", "1.25E100000000000000000000"},
                     {"0.01e20", "1E18"},
                 });
}

TEST_F(FieldValueTest, RealWritesTheLocaleDecimalSeparator) {
  ExpectConverts(ftReal, day_first_,
                 {{"2,5", "2,500"}, {"2.5", ""}, {"-1,5E20", "-1,5E20"}, {",0005", "0,001"}});
  const Locale arabic = MakeLocale("\xD9\xAB", "/", "m/d/yy");
  // The two bytes of the separator are read and written as a unit. The literals are split because
  // a hex escape takes in all hex digits that follow, here the "5".
  ExpectConverts(ftReal, arabic,
                 {{"2\xD9\xAB"
                   "5",
                   "2\xD9\xAB"
                   "500"},
                  {"2.5", ""}});
}

TEST_F(FieldValueTest, BooleanIsFalseOnlyForZeroMinusOneAndFalse) {
  // The false texts are compared whole and untrimmed, so " 0", "00" and "-1.0" count as true.
  // False comes back as an empty text, not as "False".
  ExpectConverts(ftBoolean, fallback_,
                 {
                     {"0", ""},        {"-1", ""},           {"false", ""},      {"FALSE", ""},
                     {"fAlSe", ""},    {"False", ""},        {"1", "True"},      {"yes", "True"},
                     {"TRUE", "True"}, {"-2", "True"},       {"00", "True"},     {" 0", "True"},
                     {"0 ", "True"},   {"-1.0", "True"},     {"false ", "True"}, {"falsee", "True"},
                     {"fals", "True"}, {"F\xC1LSE", "True"}, {"0\0"sv, "True"},
                 });
}

TEST_F(FieldValueTest, DateAcceptsTodayOnlyWhenAllowed) {
  const std::vector<Case> today_texts = {
      {"Today", "Today"}, {"today", "Today"}, {"TODAY", "Today"}, {"tOdAy", "Today"}};
  for (const Locale* locale : {&fallback_, &day_first_, &year_first_}) {
    ExpectConverts(ftDate, *locale, today_texts, true);
    ExpectConverts(ftDate, *locale, {{"Today", ""}, {"today", ""}, {"TODAY", ""}}, false);
    // Allowing today does not loosen the match: a trailing space, a shortened word or a byte
    // outside ASCII is refused.
    ExpectConverts(ftDate, *locale,
                   {{"T\xF6"
                     "day",
                     ""},
                    {"Today ", ""},
                    {"Tod", ""}},
                   true);
  }
}

TEST_F(FieldValueTest, DateIsReadAndWrittenInTheLocaleFormat) {
  // Two numbers take the year from the locale, 03 becomes 2003, and spaces or a trailing separator
  // do no harm. The parts must still form a real day: 29/2/01 fails because 2001 is no leap year.
  ExpectConverts(ftDate, day_first_slash_,
                 {
                     {"31/12/03", "31/12/2003"},
                     {"1/2", "01/02/2026"},
                     {" 1 / 2 / 1999 /", "01/02/1999"},
                     {"29/2/01", ""},
                     {"29/2/04", "29/02/2004"},
                     {"12/31/03", ""},
                     {"31.12.03", ""},
                 });
  // The format writes two year digits, so the century is lost in the output: 1/2/1900 comes back
  // as 1/2/00.
  ExpectConverts(ftDate, fallback_,
                 {
                     {"12/31/03", "12/31/03"},
                     {"1/2", "1/2/26"},
                     {"1/2/1900", "1/2/00"},
                     {"1/1/76", "1/1/76"},
                     {"31/12/03", ""},
                     {"2003-12-31", ""},
                 });
  ExpectConverts(ftDate, day_first_, {{"31.12.03", "31.12.2003"}, {"1.2", "01.02.2026"}});
  // Three numbers begin with the year, so 31-12-03 is 3 December 2031, while two are month and
  // day.
  ExpectConverts(ftDate, year_first_,
                 {{"03-12-31", "2003-12-31"},
                  {"12-31", "2026-12-31"},
                  {"31-12-03", "2031-12-03"},
                  {"03-31-12", ""}});
}

TEST_F(FieldValueTest, TextTypesKeepTheValue) {
  // "Today" gets no special treatment here although allow_today is on. The numbers 8 and 255 have
  // to behave like the text types.
  const std::vector<Case> cases = {
      {" a\0b "sv, " a\0b "sv}, {"Today", "Today"}, {"0", "0"}, {"\xFF\x81", "\xFF\x81"}};
  for (const FieldType type :
       {ftString, ftList, ftText, ftUrl, static_cast<FieldType>(8), static_cast<FieldType>(255)}) {
    ExpectConverts(type, fallback_, cases, true);
  }
}

// Results of every number text built from pieces, read as the renderings promise.
TEST_F(FieldValueTest, NumberResultsAreAlwaysWellFormed) {
  // Thirteen pieces in four places give 13^4 = 28561 texts. The empty piece brings in the shorter
  // ones, and the 20-digit piece pushes integers out of range.
  const std::string_view pieces[] = {
      "", " ", "+", "-", "0", "9", "5", ".", ",", "e", "E", "1", "99999999999999999999"};
  std::vector<std::string> texts = {""};
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      for (const std::string_view piece : pieces) longer.push_back(text + std::string(piece));
    }
    texts = std::move(longer);
  }
  std::size_t integers = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string integer = ConvertFieldValue(text, ftInteger, false, fallback_);
    if (!integer.empty()) {
      std::int64_t value = 0;
      const auto [ptr, error] =
          std::from_chars(integer.data(), integer.data() + integer.size(), value);
      // The result must fit 64 bits and be read to its last character; printing the value again
      // then exposes "-0" as well.
      EXPECT_TRUE(error == std::errc() && ptr == integer.data() + integer.size());
      EXPECT_EQ(std::to_string(value), integer);  // canonical: no "+", no leading zeros
      ++integers;
    }
    const std::string real = ConvertFieldValue(text, ftReal, false, fallback_);
    // The reverse does not hold: 99999999999999999999 is too large for ftInteger but gives 1E20 as
    // a real.
    if (!integer.empty()) {
      EXPECT_FALSE(real.empty());
    }
    if (!real.empty() && real.find('E') == std::string::npos) {
      const std::size_t point = real.find('.');
      // Ends the test when there is no point, as the next check subtracts its position: the point
      // and three decimals make 4.
      ASSERT_NE(point, std::string::npos);
      EXPECT_EQ(real.size() - point, 4u);
      EXPECT_NE(real, "-0.000");
    }
  }
  // Guards against a loop that checked nothing because all conversions came back empty.
  EXPECT_GT(integers, 0u);
}

}  // namespace
}  // namespace krx
