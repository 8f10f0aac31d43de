/*
 * Renders a movie's field as text. Text returns stored text as it is, builds numbers in scratch_
 * and takes dates from a table of slots indexed by day number. Both buffers are reused by later
 * calls, which can overwrite a returned view.
 */
#include "catalog/field_text.h"

#include <charconv>

#include "platform/calendar.h"

namespace krx {

namespace {

void AppendDecimal(std::string& out, std::int64_t value) {
  // An int64 needs at most 20 characters with its sign, so the conversion cannot run out of room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void AppendRating(std::string& out, std::int32_t tenths, std::string_view decimal_separator) {
  // Widened first, so that negating the lowest int32 cannot overflow.
  const std::int64_t value = tenths;
  const std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : value;
  if (value < 0) out.push_back('-');
  AppendDecimal(out, static_cast<std::int64_t>(magnitude / 10));
  out.append(decimal_separator);
  out.push_back(static_cast<char>('0' + magnitude % 10));
}

std::string_view FieldTextRenderer::DateText(std::int32_t day, const LocaleSettings& settings) {
  if (date_slots_.empty() || settings.short_date_format != date_format_ ||
      settings.date_separator != date_separator_) {
    date_format_ = settings.short_date_format;
    date_separator_ = settings.date_separator;
    date_slots_.assign(kDateSlots, DateSlot{});
  }
  // The unsigned cast keeps negative days in range: -1 gives slot 1023. Days 5 and 1029 share slot
  // 5, hence the day check; filled tells an unused slot from day 0.
  DateSlot& slot = date_slots_[static_cast<std::uint32_t>(day) % kDateSlots];
  if (!slot.filled || slot.day != day) {
    slot.text.clear();
    if (const auto date = DateFromDayNumber(day)) slot.text = FormatDate(*date, settings);
    slot.day = day;
    slot.filled = true;
  }
  return slot.text;
}

std::string_view FieldTextRenderer::Text(const TMovie& movie, Field field) {
  const FieldValue value = movie.Value(field);
  if (value.kind == FieldKind::Text) return value.text;
  scratch_.clear();
  // Decided before the set check, so a boolean never gives an empty text.
  if (value.kind == FieldKind::Boolean) return value.number != 0 ? "True" : "False";
  if (!value.set) return scratch_;
  switch (value.kind) {
    case FieldKind::Integer:
    case FieldKind::OptionalInteger:
    case FieldKind::ColorTag:
      AppendDecimal(scratch_, value.number);
      break;
    case FieldKind::Rating:
      AppendRating(scratch_, value.number, movie.locale().settings.decimal_separator);
      break;
    case FieldKind::Date:
      return DateText(value.number, movie.locale().settings);
    case FieldKind::Boolean:
    case FieldKind::Text:
    case FieldKind::None:
      break;
  }
  return scratch_;
}

}  // namespace krx
