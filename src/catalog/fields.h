// The standard movie fields: identifiers 0 to 31, their tags and how each is held.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace krx {

enum class Field : std::uint8_t {
  Number = 0,
  Checked,
  MediaLabel,
  MediaType,
  Source,
  Date,
  Borrower,
  Rating,
  OriginalTitle,
  TranslatedTitle,
  FormattedTitle,
  Director,
  Producer,
  Country,
  Category,
  Year,
  Length,
  Actors,
  URL,
  Description,
  Comments,
  VideoFormat,
  VideoBitrate,
  AudioFormat,
  AudioBitrate,
  Resolution,
  Framerate,
  Languages,
  Subtitles,
  Size,
  Disks,
  ColorTag,
};

inline constexpr int kFieldCount = 32;

enum class FieldKind : std::uint8_t {
  Integer,          // decimal form, always
  OptionalInteger,  // -1 is "not set" and renders empty
  Boolean,          // "True" / "False"
  Date,             // day number; 0 or less is no date
  Rating,           // tenths of a point; -1 is no rating
  ColorTag,         // remainder of a division by 13
  Text,             // a catalog string
  None,             // no storage: always empty
};

// Text fields are held end to end in one buffer per movie, in the order the
// movie record stores them; the picture name comes last.
inline constexpr int kTextSlotCount = 22;
inline constexpr int kPictureTextSlot = 21;

struct FieldInfo {
  Field id;
  std::string_view tag;
  std::string_view title;  // the column title of the delimited export
  FieldKind kind;
  std::int8_t text_slot;  // for Text fields, else -1
};

inline constexpr std::array<FieldInfo, kFieldCount> kFields{{
    {Field::Number, "Number", "Number", FieldKind::Integer, -1},
    {Field::Checked, "Checked", "Checked", FieldKind::Boolean, -1},
    {Field::MediaLabel, "MediaLabel", "Media Label", FieldKind::Text, 0},
    {Field::MediaType, "MediaType", "Media Type", FieldKind::Text, 1},
    {Field::Source, "Source", "Source", FieldKind::Text, 2},
    {Field::Date, "Date", "Date", FieldKind::Date, -1},
    {Field::Borrower, "Borrower", "Borrower", FieldKind::Text, 3},
    {Field::Rating, "Rating", "Rating", FieldKind::Rating, -1},
    {Field::OriginalTitle, "OriginalTitle", "Original Title", FieldKind::Text, 4},
    {Field::TranslatedTitle, "TranslatedTitle", "Translated Title", FieldKind::Text, 5},
    {Field::FormattedTitle, "FormattedTitle", "Formatted Title", FieldKind::None, -1},
    {Field::Director, "Director", "Director", FieldKind::Text, 6},
    {Field::Producer, "Producer", "Producer", FieldKind::Text, 7},
    {Field::Country, "Country", "Country", FieldKind::Text, 8},
    {Field::Category, "Category", "Category", FieldKind::Text, 9},
    {Field::Year, "Year", "Year", FieldKind::OptionalInteger, -1},
    {Field::Length, "Length", "Length", FieldKind::OptionalInteger, -1},
    {Field::Actors, "Actors", "Actors", FieldKind::Text, 10},
    {Field::URL, "URL", "URL", FieldKind::Text, 11},
    {Field::Description, "Description", "Description", FieldKind::Text, 12},
    {Field::Comments, "Comments", "Comments", FieldKind::Text, 13},
    {Field::VideoFormat, "VideoFormat", "Video Format", FieldKind::Text, 14},
    {Field::VideoBitrate, "VideoBitrate", "Video Bitrate", FieldKind::OptionalInteger, -1},
    {Field::AudioFormat, "AudioFormat", "Audio Format", FieldKind::Text, 15},
    {Field::AudioBitrate, "AudioBitrate", "Audio Bitrate", FieldKind::OptionalInteger, -1},
    {Field::Resolution, "Resolution", "Resolution", FieldKind::Text, 16},
    {Field::Framerate, "Framerate", "Framerate", FieldKind::Text, 17},
    {Field::Languages, "Languages", "Languages", FieldKind::Text, 18},
    {Field::Subtitles, "Subtitles", "Subtitles", FieldKind::Text, 19},
    {Field::Size, "Size", "Size", FieldKind::Text, 20},
    {Field::Disks, "Disks", "Disks", FieldKind::OptionalInteger, -1},
    {Field::ColorTag, "ColorTag", "ColorTag", FieldKind::ColorTag, -1},
}};

// The fields whose text the movie record stores, in record order (MediaType
// and Source are absent before version 3.3).
inline constexpr std::array<Field, kTextSlotCount - 1> kRecordTextFields{
    Field::MediaLabel,    Field::MediaType,       Field::Source,      Field::Borrower,
    Field::OriginalTitle, Field::TranslatedTitle, Field::Director,    Field::Producer,
    Field::Country,       Field::Category,        Field::Actors,      Field::URL,
    Field::Description,   Field::Comments,        Field::VideoFormat, Field::AudioFormat,
    Field::Resolution,    Field::Framerate,       Field::Languages,   Field::Subtitles,
    Field::Size,
};

constexpr const FieldInfo* FindField(std::uint8_t id) {
  return id < kFieldCount ? &kFields[id] : nullptr;
}

// The table is indexed by identifier and the text slots follow record order.
static_assert([] {
  for (int i = 0; i < kFieldCount; ++i) {
    if (static_cast<int>(kFields[i].id) != i) return false;
  }
  for (int slot = 0; slot < kTextSlotCount - 1; ++slot) {
    if (kFields[static_cast<int>(kRecordTextFields[slot])].text_slot != slot) return false;
  }
  return true;
}());

}  // namespace krx
