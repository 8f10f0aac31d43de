// One movie: its standard fields, its picture and its custom field values.
// Used by the catalog reader and the movie pipeline (src/catalog/), by
// krx2csv's CSV export (src/converter/csv_export.cc, GetFieldValue) and by
// krxexport's typer (src/export/movie_typer.cc, the stored values).
//
// Movie record, in order (versions as integers; "all" unless noted):
//   int32  Number, Date, Rating (whole points before 35: times 10 unless -1),
//          Year, Length, VideoBitrate, AudioBitrate, Disks
//   int32  ColorTag                      41 only; remainder of division by 13
//   byte   Checked                       kept as stored; non-zero is true
//   string MediaLabel
//   string MediaType, Source             from 33
//   string Borrower, OriginalTitle, TranslatedTitle, Director, Producer,
//          Country, Category, Actors, URL, Description, Comments, VideoFormat,
//          AudioFormat, Resolution, Framerate, Languages, Subtitles, Size
//   string picture name
//   int32  picture byte count; when positive, that many picture bytes follow
//   string custom value texts, one per registry definition    40, 41
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/custom_fields.h"
#include "catalog/fields.h"
#include "catalog/interfaces.h"
#include "platform/byte_buffer.h"
#include "platform/stream.h"

namespace krx {

// A standard field's value as the movie holds it, typed: the one reading of
// the standard fields, from which every rendering of them is made.
struct FieldValue {
  FieldKind kind = FieldKind::None;
  bool set = false;  // false: no value (-1 for an optional integer or a rating,
                     // a day number of 0 or less, a field without storage)
  // Integer, OptionalInteger, ColorTag: the integer; Rating: tenths of a point;
  // Date: the day number; Boolean: 1 for true, else 0.
  std::int32_t number = 0;
  std::string_view text;  // Text: the catalog bytes, a view into the movie
};

// Field access by identifier; identifiers without a field give the empty text,
// -1, or change nothing.
class IMovieFields {
 public:
  virtual std::string GetFieldValue(std::uint8_t id) const = 0;
  virtual std::int32_t GetIntFieldValue(std::uint8_t id) const = 0;
  virtual void SetFieldValue(std::uint8_t id, std::string_view value) = 0;

 protected:
  ~IMovieFields() = default;
};

class TMovie final : public TInterfacedObject, public IMovieFields {
 public:
  explicit TMovie(TCustomFieldsProperties& registry);

  // Reads one movie record from the stream's position; on return the stream
  // stands after the record. Fails with "Stream read error" when it ends early.
  // Without `custom_values` the custom value texts, and without
  // `picture_data` the picture bytes, are passed over: CustomFields stays
  // empty, PictureData absent. Every member the record carries is replaced, so one movie
  // can read record after record.
  // With `stored_texts`, the custom values are kept as the record stores
  // them (CustomFields.StoredText) and not normalised.
  void LoadFromStream(Stream& stream, int version, bool custom_values, bool picture_data = true,
                      bool stored_texts = false);

  std::string GetFieldValue(std::uint8_t id) const override;
  std::int32_t GetIntFieldValue(std::uint8_t id) const override;
  void SetFieldValue(std::uint8_t id, std::string_view value) override;

  // The field's typed value; text views into the movie, valid until it changes.
  FieldValue Value(Field field) const;
  const Locale& locale() const { return *locale_; }

  // A standard text field's text (empty for fields that hold no text).
  std::string_view Text(Field field) const;
  void SetText(Field field, std::string_view text);
  std::string_view Picture() const { return Slot(kPictureTextSlot); }
  void SetPicture(std::string_view name) { SetSlot(kPictureTextSlot, name); }

  TCustomFields CustomFields;
  std::int32_t Number = 0;
  std::int32_t Date = 0;
  std::int32_t Rating = 0;
  std::int32_t Year = 0;
  std::int32_t Length = 0;
  std::int32_t VideoBitrate = 0;
  std::int32_t AudioBitrate = 0;
  std::int32_t Disks = 0;
  std::uint8_t Checked = 0;  // the stored byte; any non-zero value is true
  std::int32_t ColorTag = 0;
  std::optional<ByteBuffer> PictureData;  // absent unless the record carries picture bytes
  std::uint32_t PictureSize = 0;          // the record's picture byte count, 0 when none

 private:
  std::string_view Slot(int slot) const;
  void SetSlot(int slot, std::string_view text);
  // The member that holds an integer field, or null.
  template <class Self>
  static auto IntegerMember(Self& movie, Field field) -> decltype(&movie.Number);

  const Locale* locale_;
  // Reads the texts of a record that lies wholly in the stream's read-ahead
  // bytes with one copy; false (nothing consumed) when it does not.
  bool LoadTextsInPlace(Stream& stream, bool has_media_type_and_source);

  // The movie's texts in one buffer, one allocation per movie: slot i is
  // texts_[text_begin_[i], text_begin_[i] + text_size_[i]).
  std::string texts_;
  std::array<std::size_t, kTextSlotCount> text_begin_{};
  std::array<std::size_t, kTextSlotCount> text_size_{};
};

}  // namespace krx
