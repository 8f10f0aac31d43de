#include "converter/csv_export.h"

#include <array>
#include <cstring>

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

}  // namespace

std::string_view ColumnTitle(int field_id) { return kColumnTitles.at(field_id); }

void CsvRows::WriteHeader(Writer& out) const {
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) out.Write(settings_.separator);
    out.Write(kColumnTitles[id]);
  }
}

void CsvRows::Render(const TMovie& movie, Writer& out) {
  out.Write("\r\n");
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) {
      if (settings_.separator.size() == 1) {
        out.Put(settings_.separator[0]);
      } else {
        out.Write(settings_.separator);
      }
    }
    WriteValue(movie.FieldText(static_cast<std::uint8_t>(id), scratch_), out);
  }
}

void CsvRows::WriteValue(std::string_view value, Writer& out) {
  // Most values hold neither the separator's first byte nor a CR: they go out
  // whole, without the substitution passes. Short values are looked at in one
  // pass, long ones with a library scan for each byte.
  const std::string& separator = settings_.separator;
  const char first = separator[0];
  bool clean = true;
  if (value.size() <= 32) {
    for (const char c : value) clean &= c != first && c != '\r';
  } else {
    clean = !std::memchr(value.data(), first, value.size()) &&
            !std::memchr(value.data(), '\r', value.size());
  }
  if (clean) {
    out.Write(value);
    return;
  }
  if (value.find(separator) != std::string_view::npos) {
    substituted_.clear();
    ReplaceAll(value, separator, settings_.separator_substitute,
               [this](std::string_view piece) { substituted_.append(piece); });
    value = substituted_;
  }
  ReplaceAll(value, "\r\n", settings_.line_break_substitute,
             [&out](std::string_view piece) { out.Write(piece); });
}

}  // namespace krx
