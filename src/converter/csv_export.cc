#include "converter/csv_export.h"

#include <array>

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
  OutputFile& out_;
  const CsvSettings& settings_;
  std::string substituted_;
};

}  // namespace

std::string_view ColumnTitle(int field_id) { return kColumnTitles.at(field_id); }

void ExportCsv(OutputFile& out, const TMovieList& catalog, const CsvSettings& settings) {
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) out.Write(settings.separator);
    out.Write(kColumnTitles[id]);
  }
  RowWriter row(out, settings);
  std::string scratch;
  const std::size_t count = catalog.Count();
  for (std::size_t i = 0; i < count; ++i) {
    const TMovie& movie = *catalog.GetItem(static_cast<std::int64_t>(i));
    out.Write("\r\n");
    for (int id = 0; id < kFieldCount; ++id) {
      if (id > 0) out.Write(settings.separator);
      row.WriteValue(movie.FieldText(static_cast<std::uint8_t>(id), scratch));
    }
  }
}

}  // namespace krx
