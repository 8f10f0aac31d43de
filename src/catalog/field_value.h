// Custom field types and the normalisation of value texts by type.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace krx {

enum FieldType : std::uint8_t {
  ftString = 0,
  ftInteger = 1,
  ftReal = 2,
  ftBoolean = 3,
  ftDate = 4,
  ftList = 5,
  ftText = 6,
  ftUrl = 7,
};

// What a custom field type's values are once typed.
enum class FieldValueKind : std::uint8_t { Text, Integer, Real, Boolean, Date };

// A custom field type: the one table that the catalog reads the types by and
// the export names and types their values by.
struct FieldTypeInfo {
  FieldType type;
  std::string_view code_name;  // as the definitions store it, ASCII letters in any case
  std::string_view word;       // what every export format calls it
  bool string_like;            // its values are kept as stored, never normalised
  FieldValueKind value_kind;
};

inline constexpr std::array<FieldTypeInfo, 8> kFieldTypes{{
    {ftString, "FTSTRING", "string", true, FieldValueKind::Text},
    {ftInteger, "FTINTEGER", "integer", false, FieldValueKind::Integer},
    {ftReal, "FTREAL", "real", false, FieldValueKind::Real},
    {ftBoolean, "FTBOOLEAN", "boolean", false, FieldValueKind::Boolean},
    {ftDate, "FTDATE", "date", false, FieldValueKind::Date},
    {ftList, "FTLIST", "list", true, FieldValueKind::Text},
    {ftText, "FTTEXT", "text", true, FieldValueKind::Text},
    {ftUrl, "FTURL", "url", true, FieldValueKind::Text},
}};

// FieldTypeRow finds a type's row at its number.
constexpr bool RowsInTypeOrder() {
  for (std::size_t i = 0; i < kFieldTypes.size(); ++i) {
    if (kFieldTypes[i].type != i) return false;
  }
  return true;
}
static_assert(RowsInTypeOrder());

// The row of `type` in kFieldTypes.
constexpr const FieldTypeInfo& FieldTypeRow(FieldType type) {
  return kFieldTypes[type < kFieldTypes.size() ? type : ftString];
}

// The type whose code name `name` is; anything else ftString.
FieldType TextToFieldType(std::string_view name);

// The value normalised for `type`: empty when the value is empty or does not
// read as the type. With `allow_today`, an ftDate value equal to "Today" under
// the locale's key comparison gives "Today". Never fails.
std::string ConvertFieldValue(std::string_view value, FieldType type, bool allow_today,
                              const Locale& locale);

// Whether a boolean value text is false: "0", "-1" or "False" in any case.
bool IsFalseText(std::string_view value);

}  // namespace krx
