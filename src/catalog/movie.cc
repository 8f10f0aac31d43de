/*
 * Reads one movie record from a catalog stream and gives access to its fields by identifier.
 * Integers live in members, while the texts share the buffer texts_, where each slot has a begin
 * offset and a size. Loading first tries to take the whole text block from the stream's buffered
 * bytes and otherwise reads string by string. Afterwards the getters and setters look up the
 * field's kind in kFields and pick the member or slot from it.
 */
#include "catalog/movie.h"

#include <array>
#include <charconv>

#include "catalog/field_text.h"
#include "catalog/field_value.h"
#include "catalog/format.h"
#include "platform/calendar.h"

namespace krx {

namespace {

// Reads a whole text as a 32-bit integer: leading spaces, one sign, then decimal
// digits or a hexadecimal number after "$", "x", "X", "0x" or "0X". Anything
// else, or a value that does not fit, gives `fallback`.
std::int32_t ParseInteger(std::string_view text, std::int32_t fallback) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);

  // A prefix with no digits after it, such as "$", leaves the rest empty and gives the fallback.
  int base = 10;
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    base = 16;
    rest.remove_prefix(1);
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    rest.remove_prefix(2);
  }
  if (rest.empty()) return fallback;
  // from_chars takes no sign of its own here: the sign was read above.
  if (rest.front() == '-' || rest.front() == '+') return fallback;

  // Held in 64 bits so that values just past the 32-bit range still parse and can be refused by
  // the checks below; a longer overflow is reported by from_chars.
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, base);
  if (error != std::errc{} || end != rest.data() + rest.size()) return fallback;
  if (base == 16) {
    if (magnitude > 0xFFFFFFFFu) return fallback;
    auto bits = static_cast<std::uint32_t>(magnitude);  // above 7FFFFFFF: two's complement
    // Negated as unsigned, so it wraps: "-$1" and "$FFFFFFFF" both give -1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  if (negative) {
    // The negative side reaches one further: "-2147483648" is accepted, and its magnitude fits an
    // int32 only after the 64-bit negation.
    if (magnitude > 2147483648u) return fallback;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 2147483647u) return fallback;
  return static_cast<std::int32_t>(magnitude);
}

// How far ahead of a record its following bytes are asked for.
constexpr std::size_t kPrefetchDistance = 4096;

constexpr int kMediaTypeSlot = kFields[static_cast<int>(Field::MediaType)].text_slot;
constexpr int kSourceSlot = kFields[static_cast<int>(Field::Source)].text_slot;

}  // namespace

TMovie::TMovie(TCustomFieldsProperties& registry)
    : CustomFields(registry), locale_(&registry.locale()) {}

// One body serves const and mutable movies, the pointer taking its constness from Self. Fields not
// held as a 32-bit integer give null, Checked among them.
template <class Self>
auto TMovie::IntegerMember(Self& movie, Field field) -> decltype(&movie.Number) {
  switch (field) {
    case Field::Number:
      return &movie.Number;
    case Field::Date:
      return &movie.Date;
    case Field::Rating:
      return &movie.Rating;
    case Field::Year:
      return &movie.Year;
    case Field::Length:
      return &movie.Length;
    case Field::VideoBitrate:
      return &movie.VideoBitrate;
    case Field::AudioBitrate:
      return &movie.AudioBitrate;
    case Field::Disks:
      return &movie.Disks;
    case Field::ColorTag:
      return &movie.ColorTag;
    default:
      return nullptr;
  }
}

// The view points into texts_, so it lasts only until a text is set or a record is loaded.
std::string_view TMovie::Slot(int slot) const {
  return std::string_view(texts_).substr(text_begin_[slot], text_size_[slot]);
}

void TMovie::SetSlot(int slot, std::string_view text) {
  // The new text goes after the others; the old one is left unused.
  const std::size_t begin = texts_.size();
  // Offsets are kept rather than pointers because appending may move the buffer.
  texts_.append(text);
  text_begin_[slot] = begin;
  text_size_[slot] = text.size();
}

// Returns false, with the movie and the stream position untouched, when the buffered bytes end
// before the text block does. The caller can then read the same block from its start.
bool TMovie::LoadTextsInPlace(Stream& stream, bool has_media_type_and_source) {
  const std::string_view bytes = stream.Buffered();
  // Gathered here and stored once: the movie may have been read last by a
  // rendering thread, and many small stores into it wait on its cache lines.
  std::array<std::size_t, kTextSlotCount> begin{};
  std::array<std::size_t, kTextSlotCount> size{};
  std::size_t at = 0;
  for (int slot = 0; slot < kTextSlotCount; ++slot) {
    if (!has_media_type_and_source && (slot == kMediaTypeSlot || slot == kSourceSlot)) continue;
    // The subtraction cannot wrap, because `at` advances only over bytes already checked to be
    // there.
    if (bytes.size() - at < 4) return false;
    const std::int32_t length = Stream::LoadLittleEndianInt32(bytes.data() + at);
    at += 4;
    if (length <= 0) continue;
    if (bytes.size() - at < static_cast<std::size_t>(length)) return false;
    // Offsets count from the start of the block, prefixes included: a first text of 2 bytes has
    // begin 4, and the next prefix is at 6.
    begin[slot] = at;
    size[slot] = static_cast<std::size_t>(length);
    at += size[slot];
  }
  // The bytes were read in by another core: asking for those a few records
  // ahead now hides the wait for them behind this record's work.
  for (std::size_t ahead = kPrefetchDistance; ahead < kPrefetchDistance + at; ahead += 64) {
    if (ahead >= bytes.size()) break;
    __builtin_prefetch(bytes.data() + ahead);
  }
  text_begin_ = begin;
  text_size_ = size;
  // The length prefixes come along: one copy instead of one per text.
  texts_.assign(bytes.data(), at);
  stream.Consume(at);
  return true;
}

std::string_view TMovie::Text(Field field) const {
  const FieldInfo& info = kFields[static_cast<int>(field)];
  return info.text_slot >= 0 ? Slot(info.text_slot) : std::string_view{};
}

void TMovie::SetText(Field field, std::string_view text) {
  const FieldInfo& info = kFields[static_cast<int>(field)];
  if (info.text_slot >= 0) SetSlot(info.text_slot, text);
}

// Reads follow the record's byte order, and unwanted parts are still passed over so that the
// stream ends at the next record. The custom field definitions must be in place first, since the
// record does not store how many values follow.
void TMovie::LoadFromStream(Stream& stream, int version, bool custom_values, bool picture_data,
                            bool stored_texts) {
  const FormatFacts format = FormatFacts::For(version);
  Number = stream.ReadInt32();
  Date = stream.ReadInt32();
  Rating = stream.ReadInt32();
  // A stored 7 becomes 70, while -1 must stay as it is or "no rating" would turn into -10.
  if (format.rating_in_whole_points && Rating != -1) {
    Rating = static_cast<std::int32_t>(static_cast<std::uint32_t>(Rating) * 10u);  // low 32 bits
  }
  Year = stream.ReadInt32();
  Length = stream.ReadInt32();
  VideoBitrate = stream.ReadInt32();
  AudioBitrate = stream.ReadInt32();
  Disks = stream.ReadInt32();
  ColorTag = format.has_color_tag ? stream.ReadInt32() % 13 : 0;  // the sign of the stored value
  Checked = stream.ReadByte();

  if (!LoadTextsInPlace(stream, format.has_media_type_and_source)) {
    texts_.clear();
    for (int slot = 0; slot < kTextSlotCount; ++slot) {  // the last slot is the picture name
      text_begin_[slot] = texts_.size();
      text_size_[slot] = 0;
      const Field field = slot < kPictureTextSlot ? kRecordTextFields[slot] : Field::FormattedTitle;
      // FormattedTitle merely stands in for the picture name, which has no Field of its own, so
      // that this test counts it as stored.
      const bool stored =
          format.has_media_type_and_source || (field != Field::MediaType && field != Field::Source);
      if (stored) text_size_[slot] = stream.AppendString(texts_);
    }
  }

  const std::int32_t picture_size = stream.ReadInt32();
  PictureData.reset();
  // The size is kept even when the bytes are skipped; a negative count is treated as no picture.
  PictureSize = picture_size > 0 ? static_cast<std::uint32_t>(picture_size) : 0;
  if (picture_size > 0) {
    if (picture_data) {
      PictureData = stream.ReadBytes(PictureSize);
    } else {
      stream.Skip(PictureSize);
    }
  }

  if (!format.has_custom_fields) return;
  if (custom_values) {
    if (stored_texts) {
      CustomFields.LoadStoredTexts(stream);
    } else {
      CustomFields.LoadFromStream(stream);
    }
    return;
  }
  CustomFields.Clear();
  // One length-prefixed value follows per definition, and a length of 0 or less has no bytes after
  // it.
  for (std::size_t i = 0; i < CustomFields.FieldsProperties->Count(); ++i) {
    const std::int32_t length = stream.ReadInt32();
    if (length > 0) stream.Skip(static_cast<std::uint64_t>(length));
  }
}

// Text comes back as a view into the movie, not a copy. The dereferences rely on IntegerMember
// covering each field of the integer, rating and colour kinds.
FieldValue TMovie::Value(Field field) const {
  const FieldInfo& info = kFields[static_cast<int>(field)];
  FieldValue value{info.kind, true, 0, {}};
  switch (info.kind) {
    case FieldKind::Text:
      value.text = Slot(info.text_slot);
      break;
    case FieldKind::Integer:
    case FieldKind::ColorTag:
      value.number = *IntegerMember(*this, field);
      break;
    case FieldKind::OptionalInteger:
    case FieldKind::Rating:
      value.number = *IntegerMember(*this, field);
      value.set = value.number != -1;
      break;
    case FieldKind::Date:
      value.number = Date;
      value.set = Date > 0;
      break;
    case FieldKind::Boolean:
      value.number = Checked != 0 ? 1 : 0;
      break;
    case FieldKind::None:
      value.set = false;
      break;
  }
  return value;
}

// Returns its own string because the renderer ends with this call.
std::string TMovie::GetFieldValue(std::uint8_t id) const {
  if (FindField(id) == nullptr) return {};
  FieldTextRenderer texts;
  return std::string(texts.Text(*this, static_cast<Field>(id)));
}

// The result -1 is ambiguous: it stands for an unknown identifier, a field without an integer
// member, or a stored -1.
std::int32_t TMovie::GetIntFieldValue(std::uint8_t id) const {
  const FieldInfo* info = FindField(id);
  const std::int32_t* integer = info ? IntegerMember(*this, info->id) : nullptr;
  return integer ? *integer : -1;
}

void TMovie::SetFieldValue(std::uint8_t id, std::string_view value) {
  const FieldInfo* info = FindField(id);
  if (info == nullptr) return;
  // Null for text, boolean and storage-free fields, whose cases below do not use it.
  std::int32_t* integer = IntegerMember(*this, info->id);
  switch (info->kind) {
    case FieldKind::Text:
      SetSlot(info->text_slot, value);
      break;
    case FieldKind::Integer:
      *integer = ParseInteger(value, 0);
      break;
    case FieldKind::OptionalInteger:
    // "75" stores 75, meaning 7.5 points, whereas "7.5" does not parse and stores -1.
    case FieldKind::Rating:  // tenths, taken as written
      *integer = ParseInteger(value, -1);
      break;
    case FieldKind::ColorTag:
      // The remainder keeps the sign: "15" gives 2 and "-14" gives -1.
      ColorTag = ParseInteger(value, 0) % 13;
      break;
    case FieldKind::Boolean:
      // Any text that does not normalise to "True" clears the mark.
      Checked = ConvertFieldValue(value, ftBoolean, /*allow_today=*/false, *locale_) == "True";
      break;
    case FieldKind::Date: {
      const auto date = ParseDateText(value, locale_->settings, locale_->current_year);
      // Text that does not read as a date stores 0, which Value reports as not set.
      Date = date ? static_cast<std::int32_t>(DayNumberFromDate(*date)) : 0;
      break;
    }
    case FieldKind::None:
      break;
  }
}

}  // namespace krx
