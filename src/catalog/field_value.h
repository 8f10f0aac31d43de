// Custom field types and the normalisation of value texts by type.
#pragma once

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

// "FTINTEGER" .. "FTURL" with ASCII letters in any case; anything else ftString.
FieldType TextToFieldType(std::string_view name);

// The value normalised for `type`: empty when the value is empty or does not
// read as the type. With `allow_today`, an ftDate value equal to "Today" under
// the locale's key comparison gives "Today". Never fails.
std::string ConvertFieldValue(std::string_view value, FieldType type, bool allow_today,
                              const Locale& locale);

// Whether a boolean value text is false: "0", "-1" or "False" in any case.
bool IsFalseText(std::string_view value);

}  // namespace krx
