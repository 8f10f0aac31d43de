#include "catalog/field_value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/calendar.h"

namespace krx {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// ---------------------------------------------------------------------------
// Signed decimal integers of any length, as text ("-12", "0"). Exponents of
// number texts can have any number of digits, so they are added as text.

std::string_view StripLeadingZeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

int CompareMagnitudes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string AddMagnitudes(std::string_view a, std::string_view b) {
  std::string sum;
  std::size_t i = a.size();
  std::size_t j = b.size();
  int carry = 0;
  while (i > 0 || j > 0 || carry != 0) {
    int digit = carry;
    if (i > 0) digit += a[--i] - '0';
    if (j > 0) digit += b[--j] - '0';
    sum += static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return std::string(StripLeadingZeros(sum));
}

// a - b for a >= b.
std::string SubtractMagnitudes(std::string_view a, std::string_view b) {
  std::string difference;
  std::size_t i = a.size();
  std::size_t j = b.size();
  int borrow = 0;
  while (i > 0) {
    int digit = a[--i] - '0' - borrow;
    if (j > 0) digit -= b[--j] - '0';
    borrow = digit < 0 ? 1 : 0;
    difference += static_cast<char>('0' + digit + 10 * borrow);
  }
  std::reverse(difference.begin(), difference.end());
  return std::string(StripLeadingZeros(difference));
}

// `integer` (an optional "-" and digits without leading zeros) plus `addend`.
std::string AddToInteger(std::string_view integer, std::int64_t addend) {
  const bool negative = integer.starts_with('-');
  const std::string_view magnitude = negative ? integer.substr(1) : integer;

  std::array<char, 24> buffer{};
  const std::uint64_t addend_magnitude =
      addend < 0 ? 0 - static_cast<std::uint64_t>(addend) : static_cast<std::uint64_t>(addend);
  const auto end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), addend_magnitude).ptr;
  const std::string_view other(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const bool other_negative = addend < 0;

  std::string result;
  bool result_negative = negative;
  if (negative == other_negative) {
    result = AddMagnitudes(magnitude, other);
  } else if (CompareMagnitudes(magnitude, other) >= 0) {
    result = SubtractMagnitudes(magnitude, other);
  } else {
    result = SubtractMagnitudes(other, magnitude);
    result_negative = other_negative;
  }
  return result_negative && result != "0" ? "-" + result : result;
}

// ---------------------------------------------------------------------------
// Number texts.

// A number read from a number text: (-1)^negative × d.ddd × 10^exponent, where
// d.ddd are `digits` with the point after the first. `digits` has no leading
// or trailing zeros and is empty for zero.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  std::string exponent = "0";
};

// The exponent as a machine integer; an exponent beyond its range becomes the
// nearest limit, which every caller treats as "far too large" or "far too small".
std::int64_t ClampedExponent(const DecimalNumber& number) {
  std::int64_t value = 0;
  const char* first = number.exponent.data();
  const char* last = first + number.exponent.size();
  const auto [ptr, error] = std::from_chars(first, last, value);
  if (error == std::errc::result_out_of_range) {
    return number.exponent.starts_with('-') ? INT64_MIN : INT64_MAX;
  }
  return value;
}

std::size_t SkipDigits(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return pos;
}

std::size_t SkipSpaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

// Reads spaces, an optional sign, digits, optionally the decimal separator and
// digits, optionally "E" or "e" with an optional sign and digits, and spaces.
// A digit or the separator must stand before the exponent part.
std::optional<DecimalNumber> ReadNumberText(std::string_view text, std::string_view separator) {
  std::size_t pos = SkipSpaces(text, 0);
  DecimalNumber number;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t integer_start = pos;
  pos = SkipDigits(text, pos);
  const std::string_view integer_digits = text.substr(integer_start, pos - integer_start);
  std::string_view fraction_digits;
  bool has_separator = false;
  if (text.substr(pos).starts_with(separator)) {
    has_separator = true;
    pos += separator.size();
    const std::size_t fraction_start = pos;
    pos = SkipDigits(text, pos);
    fraction_digits = text.substr(fraction_start, pos - fraction_start);
  }
  if (integer_digits.empty() && !has_separator) return std::nullopt;

  std::string exponent = "0";
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos] == '-';
      ++pos;
    }
    const std::size_t exponent_start = pos;
    pos = SkipDigits(text, pos);
    if (pos == exponent_start) return std::nullopt;
    exponent = StripLeadingZeros(text.substr(exponent_start, pos - exponent_start));
    if (exponent_negative && exponent != "0") exponent.insert(0, 1, '-');
  }
  if (SkipSpaces(text, pos) != text.size()) return std::nullopt;

  std::string all_digits;
  all_digits.reserve(integer_digits.size() + fraction_digits.size());
  all_digits.append(integer_digits).append(fraction_digits);
  const std::size_t first = all_digits.find_first_not_of('0');
  if (first == std::string::npos) return DecimalNumber{number.negative, "", "0"};
  const std::size_t last = all_digits.find_last_not_of('0');
  number.digits = all_digits.substr(first, last - first + 1);
  // The first significant digit stands this many places left of the units.
  const std::int64_t shift =
      static_cast<std::int64_t>(integer_digits.size()) - 1 - static_cast<std::int64_t>(first);
  number.exponent = AddToInteger(exponent, shift);
  return number;
}

// ---------------------------------------------------------------------------
// Decimal rounding on digit strings, half away from zero.

// `digits` cut to `keep` digits and rounded by the first digit dropped; true
// when the rounding carried into a new leading digit.
bool RoundDigits(std::string& digits, std::size_t keep) {
  if (digits.size() <= keep) return false;
  const bool round_up = digits[keep] >= '5';
  digits.resize(keep);
  if (!round_up) return false;
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i > 0) {
    ++digits[i - 1];
    return false;
  }
  digits.insert(0, 1, '1');
  return true;
}

// `number` rounded to at most `significant` significant digits.
void RoundSignificant(DecimalNumber& number, std::size_t significant) {
  if (number.digits.size() <= significant) return;
  if (RoundDigits(number.digits, significant)) number.exponent = AddToInteger(number.exponent, 1);
  number.digits.erase(number.digits.find_last_not_of('0') + 1);
}

// The most significant digits a real value keeps, and the limit from which it
// is written in the general form.
constexpr std::size_t kRealDigits = 18;
constexpr std::int64_t kGeneralFormExponent = 18;
constexpr std::size_t kGeneralFormDigits = 15;

constexpr std::string_view kInt64Max = "9223372036854775807";
constexpr std::string_view kInt64MinMagnitude = "9223372036854775808";

std::string IntegerText(const DecimalNumber& number) {
  if (number.digits.empty()) return "0";
  const std::int64_t exponent = ClampedExponent(number);
  if (exponent < 0) return "0";  // |value| < 1 truncates to zero.
  if (exponent >= static_cast<std::int64_t>(kInt64Max.size())) return "";
  std::string integer = number.digits.substr(
      0, std::min(number.digits.size(), static_cast<std::size_t>(exponent) + 1));
  integer.resize(static_cast<std::size_t>(exponent) + 1, '0');
  const std::string_view limit = number.negative ? kInt64MinMagnitude : kInt64Max;
  if (CompareMagnitudes(integer, limit) > 0) return "";
  return number.negative ? "-" + integer : integer;
}

std::string GeneralFormText(DecimalNumber number, std::string_view separator) {
  RoundSignificant(number, kGeneralFormDigits);
  std::string text = number.negative ? "-" : "";
  text += number.digits[0];
  if (number.digits.size() > 1) {
    text += separator;
    text.append(number.digits, 1);
  }
  text += 'E';
  text += number.exponent;
  return text;
}

// "#0.000": at least one integer digit and exactly three decimals.
std::string FixedText(const DecimalNumber& number, std::string_view separator) {
  const std::int64_t exponent = ClampedExponent(number);
  // Digits of the value times 1000, rounded to a whole number.
  std::string thousandths = "0";
  if (!number.digits.empty() && exponent >= -4) {
    const auto keep = static_cast<std::size_t>(exponent + 4);
    thousandths = number.digits;
    if (thousandths.size() < keep) thousandths.resize(keep, '0');
    RoundDigits(thousandths, keep);
    thousandths = StripLeadingZeros(thousandths);
  }
  const bool negative = number.negative && thousandths != "0";
  if (thousandths.size() < 4) thousandths.insert(0, 4 - thousandths.size(), '0');
  std::string text = negative ? "-" : "";
  text.append(thousandths, 0, thousandths.size() - 3);
  text += separator;
  text.append(thousandths, thousandths.size() - 3);
  return text;
}

std::string RealText(DecimalNumber number, std::string_view separator) {
  RoundSignificant(number, kRealDigits);
  if (!number.digits.empty() && ClampedExponent(number) >= kGeneralFormExponent) {
    return GeneralFormText(std::move(number), separator);
  }
  return FixedText(number, separator);
}

// True for "0" and for an optional "-" and 1 to 18 digits without leading
// zeros: texts that read as an integer whose text is themselves.
bool IsPlainIntegerText(std::string_view value) {
  if (value.starts_with('-')) value.remove_prefix(1);
  if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), IsDigit)) {
    return false;
  }
  return value[0] != '0' || value.size() == 1;
}

std::string DateText(std::string_view value, bool allow_today, const Locale& locale) {
  if (allow_today && locale.collator.Compare(value, "Today") == 0) return "Today";
  const auto date = ParseDateText(value, locale.settings, locale.current_year);
  return date ? FormatDate(*date, locale.settings) : "";
}

}  // namespace

bool IsFalseText(std::string_view value) {
  return value == "0" || value == "-1" || EqualsIgnoringAsciiCase(value, "False");
}

FieldType TextToFieldType(std::string_view name) {
  for (const FieldTypeInfo& row : kFieldTypes) {
    if (EqualsIgnoringAsciiCase(name, row.code_name)) return row.type;
  }
  return ftString;
}

std::string ConvertFieldValue(std::string_view value, FieldType type, bool allow_today,
                              const Locale& locale) {
  if (value.empty()) return "";
  // An empty decimal separator could not be told from the digits around it.
  const std::string_view separator = locale.settings.decimal_separator.empty()
                                         ? std::string_view(".")
                                         : locale.settings.decimal_separator;
  switch (FieldTypeRow(type).value_kind) {
    case FieldValueKind::Integer: {
      if (IsPlainIntegerText(value) && value != "-0") return std::string(value);
      const auto number = ReadNumberText(value, separator);
      return number ? IntegerText(*number) : "";
    }
    case FieldValueKind::Real: {
      auto number = ReadNumberText(value, separator);
      return number ? RealText(std::move(*number), separator) : "";
    }
    case FieldValueKind::Boolean:
      return IsFalseText(value) ? "" : "True";
    case FieldValueKind::Date:
      return DateText(value, allow_today, locale);
    case FieldValueKind::Text:
      break;
  }
  return std::string(value);
}

}  // namespace krx
