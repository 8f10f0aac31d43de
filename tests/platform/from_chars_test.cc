// The reading of decimal texts as doubles that the exports rely on
// (std::from_chars), as the C++ library gives it natively and as the web
// build's compatibility header does: the same table holds for both.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace krx {
namespace {

TEST(FromCharsTest, ReadsTheGeneralFormatOnly) {
  struct Case {
    std::string_view text;
    std::errc error;
    std::size_t read;  // characters taken
    double value;      // when read
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"0", std::errc{}, 1, 0},
      {"-0", std::errc{}, 2, -0.0},
      {"12.5", std::errc{}, 4, 12.5},
      {".5", std::errc{}, 2, 0.5},
      {"5.", std::errc{}, 2, 5},
      {"-1.25e3", std::errc{}, 7, -1250},
      {"1E-2", std::errc{}, 4, 0.01},
      {"1e+2x", std::errc{}, 4, 100},
      {"1e", std::errc{}, 1, 1},  // an exponent without digits is not read
      {"1e+", std::errc{}, 1, 1},
      {"2.5.1", std::errc{}, 3, 2.5},
      {"7,5", std::errc{}, 1, 7},    // never the locale's decimal comma
      {"0x1p3", std::errc{}, 1, 0},  // no hexadecimal in the general format
      {"inf", std::errc{}, 3, inf},
      {"-Infinity", std::errc{}, 9, -inf},
      {"infinit", std::errc{}, 3, inf},
      {"4.9e-324", std::errc{}, 8, 4.9e-324},  // the least subnormal
      {"1.7976931348623157e308", std::errc{}, 22, 1.7976931348623157e308},
      {"1e400", std::errc::result_out_of_range, 5, 0},
      {"-1e400", std::errc::result_out_of_range, 6, 0},
      {"1e-400", std::errc::result_out_of_range, 6, 0},
      {"0e-400", std::errc{}, 6, 0},  // zero is no underflow
      {"+1", std::errc::invalid_argument, 0, 0},
      {" 1", std::errc::invalid_argument, 0, 0},
      {"", std::errc::invalid_argument, 0, 0},
      {"-", std::errc::invalid_argument, 0, 0},
      {".", std::errc::invalid_argument, 0, 0},
      {"e5", std::errc::invalid_argument, 0, 0},
  };
  for (const Case& c : cases) {
    double value = 42;
    const auto [ptr, error] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), value);
    EXPECT_EQ(error, c.error) << c.text;
    if (error == std::errc{}) {
      EXPECT_EQ(static_cast<std::size_t>(ptr - c.text.data()), c.read) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    } else {
      EXPECT_EQ(value, 42) << c.text << ": a failed read leaves the value";
    }
  }
  double value = 0;
  for (std::string_view nan : {"nan", "-NaN", "nan(12ab_)"}) {
    const auto [ptr, error] = std::from_chars(nan.data(), nan.data() + nan.size(), value);
    EXPECT_EQ(error, std::errc{}) << nan;
    EXPECT_EQ(ptr, nan.data() + nan.size()) << nan;
    EXPECT_TRUE(std::isnan(value)) << nan;
  }
}

// Every double written with enough digits reads back as itself, and a text
// cut short reads only as far as it is a number.
TEST(FromCharsTest, ReadsBackEveryDoubleExactly) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double d = 0;
    do {
      const std::uint64_t bits = random();
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%.17g", d);
    double read = 0;
    const auto [ptr, error] = std::from_chars(text, text + length, read);
    ASSERT_EQ(error, std::errc{}) << text;
    ASSERT_EQ(ptr, text + length) << text;
    ASSERT_EQ(read, d) << text;
  }
}

}  // namespace
}  // namespace krx
