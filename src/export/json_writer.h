// The JSON formats: one document (json) or JSON Lines (jsonl), both UTF-8,
// written as the movies arrive. Escaping is the JSON library's.
//
// json:  {"format_version":…,"catalog":…,"custom_fields":…,"movies":[
//        {movie},
//        {movie}
//        ],"damaged_tail":null}
// jsonl: {"format_version":…,"catalog":…,"custom_fields":…}
//        {movie}
//        {"damaged_tail":{…}}      only when there is one
#pragma once

#include <rapidjson/writer.h>

#include <optional>
#include <string_view>

#include "export/export_record.h"
#include "platform/writer.h"

namespace krx {

// The JSON library's output stream onto a Writer. Its Flush does nothing: the
// library flushes after every complete value, the Writer when its buffer is full.
class JsonStream {
 public:
  using Ch = char;
  explicit JsonStream(Writer& out) : out_(&out) {}
  void Put(char c) { out_->Put(c); }
  void Flush() {}
  void Write(std::string_view bytes) { out_->Write(bytes); }

 private:
  Writer* out_;
};

using JsonOut = rapidjson::Writer<JsonStream>;

// Writes `text` (UTF-8, zero bytes included) as a JSON string with its length
// given, never up to a terminator. Fails for a text longer than the library takes.
void JsonString(JsonOut& json, std::string_view text);
void JsonValue(JsonOut& json, const ExportValue& value);

class JsonDocumentWriter final : public FormatWriter {
 public:
  explicit JsonDocumentWriter(Writer& out) : stream_(out), json_(stream_), movie_json_(stream_) {}

  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  void End(const std::optional<ExportTail>& damaged_tail) override;

 private:
  JsonStream stream_;
  JsonOut json_;        // the document around the movies
  JsonOut movie_json_;  // each movie, one per line
  bool first_movie_ = true;
};

class JsonLinesWriter final : public FormatWriter {
 public:
  explicit JsonLinesWriter(Writer& out) : stream_(out), json_(stream_) {}

  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  void End(const std::optional<ExportTail>& damaged_tail) override;

 private:
  JsonStream stream_;
  JsonOut json_;
};

}  // namespace krx
