#include "converter/csv_export.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "catalog/fields.h"

namespace krx {

namespace {

constexpr std::array<std::string_view, kFieldCount> kColumnTitles{
    "Number",
    "Checked",
    "Media Label",
    "Media Type",
    "Source",
    "Date",
    "Borrower",
    "Rating",
    "Original Title",
    "Translated Title",
    "Formatted Title",
    "Director",
    "Producer",
    "Country",
    "Category",
    "Year",
    "Length",
    "Actors",
    "URL",
    "Description",
    "Comments",
    "Video Format",
    "Video Bitrate",
    "Audio Format",
    "Audio Bitrate",
    "Resolution",
    "Framerate",
    "Languages",
    "Subtitles",
    "Size",
    "Disks",
    "ColorTag",
};

class RowWriter {
 public:
  RowWriter(OutputFile& out, const CsvSettings& settings) : out_(out), settings_(settings) {}

  void WriteValue(std::string_view value) {
    // Most values hold neither the separator's first byte nor a CR: two memchr
    // scans show that they go out whole, without the substitution passes.
    if (!MayNeedSubstitutes(value)) {
      out_.Write(value);
      return;
    }
    WriteSubstituted(value);
  }

  // A value known to hold the separator's first byte or a CR.
  void WriteSubstituted(std::string_view value) {
    if (value.find(settings_.separator) != std::string_view::npos) {
      substituted_.clear();
      ReplaceAll(value, settings_.separator, settings_.separator_substitute,
                 [this](std::string_view piece) { substituted_.append(piece); });
      value = substituted_;
    }
    ReplaceAll(value, "\r\n", settings_.line_break_substitute,
               [this](std::string_view piece) { out_.Write(piece); });
  }

 private:
  bool MayNeedSubstitutes(std::string_view value) const {
    if (value.empty()) return false;
    const std::string& separator = settings_.separator;
    return (!separator.empty() && std::memchr(value.data(), separator[0], value.size())) ||
           std::memchr(value.data(), '\r', value.size());
  }

  OutputFile& out_;
  const CsvSettings& settings_;
  std::string substituted_;
};

// Tells which text slots of a movie hold the separator's first byte or a CR,
// scanning the movie's texts (all end to end) once for each of the two bytes
// instead of twice per field. Slots must be asked about in increasing order.
class TextScan {
 public:
  explicit TextScan(const std::string& separator)
      : has_separator_(!separator.empty()), separator_byte_(has_separator_ ? separator[0] : 0) {}

  void Start(std::string_view texts) {
    texts_ = texts;
    next_separator_ = has_separator_ ? Find(separator_byte_, 0) : texts.size();
    next_cr_ = Find('\r', 0);
  }

  // Whether texts_[begin, end) holds neither byte.
  bool Clean(std::size_t begin, std::size_t end) {
    if (next_separator_ < begin) next_separator_ = Find(separator_byte_, begin);
    if (next_cr_ < begin) next_cr_ = Find('\r', begin);
    return next_separator_ >= end && next_cr_ >= end;
  }

 private:
  // The offset of the first `byte` at or after `from`, or the size of the texts.
  std::size_t Find(char byte, std::size_t from) const {
    const void* at = std::memchr(texts_.data() + from, byte, texts_.size() - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - texts_.data())
              : texts_.size();
  }

  bool has_separator_;
  char separator_byte_;
  std::string_view texts_;
  std::size_t next_separator_ = 0;
  std::size_t next_cr_ = 0;
};

// The Date column's text by day number: catalogs hold many movies of the same
// day, and formatting a date is the costliest field. Misses ask the movie.
class DateTexts {
 public:
  std::string_view Get(const TMovie& movie, std::string& scratch) {
    Slot& slot = slots_[static_cast<std::uint32_t>(movie.Date) % slots_.size()];
    if (!slot.filled || slot.day != movie.Date) {
      slot.text = movie.FieldText(static_cast<std::uint8_t>(Field::Date), scratch);
      slot.day = movie.Date;
      slot.filled = true;
    }
    return slot.text;
  }

 private:
  struct Slot {
    bool filled = false;
    std::int32_t day = 0;
    std::string text;
  };
  std::array<Slot, 4096> slots_{};
};

}  // namespace

std::string_view ColumnTitle(int field_id) { return kColumnTitles.at(field_id); }

void ExportCsv(OutputFile& out, const TMovieList& catalog, const CsvSettings& settings) {
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) out.Write(settings.separator);
    out.Write(kColumnTitles[id]);
  }
  RowWriter row(out, settings);
  const auto dates = std::make_unique<DateTexts>();
  TextScan scan(settings.separator);
  const bool single_byte_separator = settings.separator.size() == 1;
  std::string scratch;
  const std::size_t count = catalog.Count();
  for (std::size_t i = 0; i < count; ++i) {
    const TMovie& movie = *catalog.GetItem(static_cast<std::int64_t>(i));
    out.Write("\r\n");
    const std::string_view texts = movie.AllTexts();
    scan.Start(texts);
    for (int id = 0; id < kFieldCount; ++id) {
      if (id > 0) {
        if (single_byte_separator) {
          out.Put(settings.separator[0]);
        } else {
          out.Write(settings.separator);
        }
      }
      const FieldInfo& field = kFields[id];
      if (field.kind == FieldKind::Text) {
        const std::size_t begin = movie.SlotBegin(field.text_slot);
        const std::size_t end = movie.SlotBegin(field.text_slot + 1);
        const std::string_view text = texts.substr(begin, end - begin);
        if (scan.Clean(begin, end)) {
          out.Write(text);
        } else {
          row.WriteSubstituted(text);
        }
      } else if (field.kind == FieldKind::Integer || field.kind == FieldKind::ColorTag ||
                 field.kind == FieldKind::OptionalInteger) {
        // As FieldText writes them: decimal digits, and -1 of an optional integer empty.
        const std::int32_t value = movie.GetIntFieldValue(static_cast<std::uint8_t>(id));
        if (field.kind != FieldKind::OptionalInteger || value != -1) {
          char digits[12];
          const auto result = std::to_chars(digits, digits + sizeof digits, value);
          out.Write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
        }
      } else if (field.kind == FieldKind::Date) {
        row.WriteValue(dates->Get(movie, scratch));
      } else {
        row.WriteValue(movie.FieldText(static_cast<std::uint8_t>(id), scratch));
      }
    }
  }
}

}  // namespace krx
