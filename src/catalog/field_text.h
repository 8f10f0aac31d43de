// The text of a standard field as the delimited export writes it and
// GetFieldValue returns it: integers in decimal, "True" or "False", the rating
// as "#0.0" with the locale's decimal separator, the date in the locale's short
// date format, text fields as stored; a field without a value is empty.
//
// Usage:
//   FieldTextRenderer texts;                    // one per thread: it caches
//   std::string_view text = texts.Text(movie, Field::Date);  // valid until the next call
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/movie.h"

namespace krx {

// Appends tenths of a point as "#0.0": the integer part, the decimal
// separator, one digit (75 gives 7.5, -5 gives -0.5).
void AppendRating(std::string& out, std::int32_t tenths, std::string_view decimal_separator);

class FieldTextRenderer {
 public:
  // The text views into the movie (text fields) or into the renderer.
  std::string_view Text(const TMovie& movie, Field field);

 private:
  // Date texts by day number: a catalog holds many movies of the same day, and
  // formatting a date is the costliest field. The cache follows the settings
  // it was filled under and starts afresh when they change.
  struct DateSlot {
    bool filled = false;
    std::int32_t day = 0;
    std::string text;
  };
  static constexpr std::size_t kDateSlots = 1024;
  std::string_view DateText(std::int32_t day, const LocaleSettings& settings);

  std::string scratch_;
  std::string date_format_;
  std::string date_separator_;
  std::vector<DateSlot> date_slots_;  // sized at the first date
};

}  // namespace krx
