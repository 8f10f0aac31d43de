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

void CsvRows::WriteHeader() {
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) out_.Write(settings_.separator);
    out_.Write(kColumnTitles[id]);
  }
}

void CsvRows::WriteMovie(const TMovie& movie) {
  out_.Write("\r\n");
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) {
      if (settings_.separator.size() == 1) {
        out_.Put(settings_.separator[0]);
      } else {
        out_.Write(settings_.separator);
      }
    }
    WriteValue(movie.FieldText(static_cast<std::uint8_t>(id), scratch_));
  }
}

void CsvRows::WriteValue(std::string_view value) {
  // Most values hold neither the separator's first byte nor a CR: they go out
  // whole, without the substitution passes.
  const std::string& separator = settings_.separator;
  if (value.empty() || (!std::memchr(value.data(), separator[0], value.size()) &&
                        !std::memchr(value.data(), '\r', value.size()))) {
    out_.Write(value);
    return;
  }
  if (value.find(separator) != std::string_view::npos) {
    substituted_.clear();
    ReplaceAll(value, separator, settings_.separator_substitute,
               [this](std::string_view piece) { substituted_.append(piece); });
    value = substituted_;
  }
  ReplaceAll(value, "\r\n", settings_.line_break_substitute,
             [this](std::string_view piece) { out_.Write(piece); });
}

void ExportCsv(Writer& out, const TMovieList& catalog, const CsvSettings& settings) {
  CsvRows rows(out, settings);
  rows.WriteHeader();
  const std::size_t count = catalog.Count();
  for (std::size_t i = 0; i < count; ++i) {
    rows.WriteMovie(*catalog.GetItem(static_cast<std::int64_t>(i)));
  }
}

}  // namespace krx
