// The JSON formats: one document (json) or JSON Lines (jsonl), both UTF-8,
// written as the movies arrive. Escaping is the JSON library's.
//
// json:  {"format_version":…,"catalog":…,"custom_fields":…,"movies":[
//        {movie},
//        {movie}
//        ],"damaged_tail":null}
// jsonl: {movie}
//        {movie}
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "export/export_record.h"
#include "export/format.h"
#include "export/json_text.h"
#include "platform/writer.h"

namespace krx {

void JsonValue(JsonOut& json, const ExportValue& value);
// The catalog's texts, and its definitions with their texts, as JSON objects.
void JsonCatalogTexts(JsonOut& json, const ExportCatalog& catalog);
void JsonDefinitions(JsonOut& json, const ExportCatalog& catalog);
// One movie as a JSON object.
void JsonMovieObject(JsonOut& json, const ExportMovie& movie);
// The members of the document before the movies: format_version, catalog,
// custom_fields (inside an object the caller opened).
void JsonCatalogMembers(JsonOut& json, const ExportCatalog& catalog);
// The damaged tail's offset and skipped bytes, or null.
void JsonDamagedTail(JsonOut& json, const std::optional<DamagedTail>& damaged_tail);

// The json format's document: the catalog's members, then the movies one per
// line in an array, then the damaged tail.
class JsonDocumentRenderer final : public FormatRenderer {
 public:
  void Begin(const ExportCatalog& catalog, Writer& out) override;
  void Movie(const ExportMovie& movie, Writer& out) override;
  void End(const std::optional<DamagedTail>& damaged_tail, Writer& out) override;

 private:
  NullWriter null_;  // the target until the first call
  JsonOut json_{null_};
  JsonOut movie_json_{null_};
};

// json: the document; jsonl: one line per movie.
std::unique_ptr<FormatRenderer> MakeJsonRenderer(const FormatSettings& settings);
std::unique_ptr<FormatRenderer> MakeJsonLinesRenderer(const FormatSettings& settings);

}  // namespace krx
