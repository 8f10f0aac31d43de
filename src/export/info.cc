/*
 * Collects a short summary while a catalog is read and prints it as aligned text or JSON, along
 * with the list of column names. SummaryHandler fills a single CatalogSummary: the catalog's texts
 * and custom fields first, then the counts movie by movie, then the damaged tail. The writing
 * functions see nothing but that summary, so it has to be complete before they run.
 */
#include "export/info.h"

#include <algorithm>

#include "export/catalog_record.h"
#include "export/json_format.h"
#include "export/table_columns.h"

namespace krx {

// Tags are converted to UTF-8 with the handler's code page and kept in registry order, each paired
// with the word for its type.
void SummaryHandler::HandleCatalog(const CatalogInfo& catalog) {
  summary_.catalog = CatalogRecord(catalog, code_page_);
  for (std::size_t i = 0; i < catalog.registry.Count(); ++i) {
    std::string tag;
    code_page_.AppendUtf8(catalog.registry.Tag(i), tag);
    summary_.custom_fields.emplace_back(
        std::move(tag), std::string(FieldTypeWord(catalog.registry.Field(i).FieldType)));
  }
}

void SummaryHandler::HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace&) {
  ++summary_.movies;
  // The recorded size is enough, since this handler declines the picture bytes. A picture of size
  // zero is not counted. The movie itself is left with the caller.
  if (movie->PictureSize > 0) {
    ++summary_.pictures;
    summary_.picture_bytes += movie->PictureSize;
  }
}

void SummaryHandler::HandleEnd(const std::optional<DamagedTail>& damaged_tail) {
  summary_.damaged_tail = damaged_tail;
}

void WriteSummaryText(Writer& out, const CatalogSummary& summary) {
  // "format version", at 14 bytes, is the longest fixed label. Custom tags are printed with a
  // two-space indent, hence the + 2: a 20-byte tag makes the width 22. Widths are bytes, so tags
  // with multi-byte characters line up less exactly.
  std::size_t width = std::string_view("format version").size();
  for (const auto& field : summary.custom_fields) width = std::max(width, field.first.size() + 2);
  const auto line = [&](std::string_view label, const std::string& value) {
    out.Write(label);
    // The subtraction cannot wrap because width covers every label passed in, which leaves at
    // least two spaces; "movies" gets 14 + 2 - 6 = 10. A new, longer label has to be included in
    // width.
    out.Write(std::string(width + 2 - label.size(), ' '));
    out.Write(value);
    out.Put('\n');
  };
  line("format version", summary.catalog.format_version);
  line("movies", std::to_string(summary.movies));
  line("custom fields", std::to_string(summary.custom_fields.size()));
  for (const auto& [tag, type] : summary.custom_fields) line("  " + tag, type);
  line("pictures",
       std::to_string(summary.pictures) + " (" + std::to_string(summary.picture_bytes) + " bytes)");
  if (summary.damaged_tail) {
    line("damaged tail", "at byte " + std::to_string(summary.damaged_tail->offset) + ", " +
                             std::to_string(summary.damaged_tail->size) + " bytes skipped");
  } else {
    line("damaged tail", "none");
  }
}

void WriteSummaryJson(Writer& out, const CatalogSummary& summary) {
  // The export's own members where they say the same (format_version,
  // catalog, custom_fields, damaged_tail); the counts under names of their own.
  JsonOut json(out);
  json.StartObject();
  json.Key("format_version");
  JsonString(json, summary.catalog.format_version);
  json.Key("catalog");
  JsonCatalogTexts(json, summary.catalog);
  json.Key("custom_fields");
  JsonDefinitions(json, summary.catalog);
  json.Key("movie_count");
  json.Uint64(summary.movies);
  json.Key("pictures");
  json.StartObject();
  json.Key("count");
  json.Uint64(summary.pictures);
  json.Key("total_size");
  json.Uint64(summary.picture_bytes);
  json.EndObject();
  json.Key("damaged_tail");
  JsonDamagedTail(json, summary.damaged_tail);
  json.EndObject();
  // The newline lies outside the JSON value, and the drain then hands over what is still buffered.
  json.Raw("\n");
  json.Drain();
}

void WriteColumnNames(Writer& out, const CatalogSummary& summary, bool json) {
  const std::vector<std::string_view> names = ColumnNames(summary.catalog);
  if (!json) {
    for (const std::string_view name : names) {
      out.Write(name);
      out.Put('\n');
    }
    return;
  }
  JsonOut writer(out);
  writer.StartObject();
  writer.Key("columns");
  writer.StartArray();
  for (const std::string_view name : names) {
    JsonString(writer, name);
    // Lets a long list leave the buffer in portions instead of gathering whole.
    writer.DrainWhenFull();
  }
  writer.EndArray();
  writer.EndObject();
  writer.Raw("\n");
  writer.Drain();
}

}  // namespace krx
