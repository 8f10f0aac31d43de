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

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string_view>

#include "export/export_record.h"
#include "platform/writer.h"

namespace krx {

// The JSON library writes into its own string buffer, which reserves room
// for a whole string at a time; Drain hands what it holds to the Writer.
// (RapidJSON 1.1.0's SSE2 scan of strings leaves control characters unescaped
// after bytes of 0x80 and more, so it is not enabled.)
struct JsonBuffer {
  rapidjson::StringBuffer buffer;  // constructed before the library's writer that uses it
};

class JsonOut : private JsonBuffer, public rapidjson::Writer<rapidjson::StringBuffer> {
 public:
  static constexpr std::size_t kDrainSize = 64 * 1024;

  explicit JsonOut(krx::Writer& out)
      : rapidjson::Writer<rapidjson::StringBuffer>(buffer), out_(&out) {}

  // From now on Drain writes every "<" as "\u003c" (it stands only inside
  // strings): for JSON inside an HTML element, which no value may then end.
  void EscapeLessThan() { escape_less_than_ = true; }

  // Where Drain hands the bytes from now on.
  void Target(krx::Writer& out) { out_ = &out; }

  // Starts a new top-level value (what was written stays in the buffer).
  void Restart() { Reset(buffer); }
  // Bytes written between values, outside the library: line breaks.
  void Raw(std::string_view bytes) {
    for (const char c : bytes) buffer.Put(c);
  }
  void Drain() {
    const std::string_view bytes(buffer.GetString(), buffer.GetSize());
    if (escape_less_than_) {
      WriteEscaped(bytes);
    } else {
      out_->Write(bytes);
    }
    buffer.Clear();
  }
  void DrainWhenFull() {
    if (buffer.GetSize() >= kDrainSize) Drain();
  }

 private:
  void WriteEscaped(std::string_view bytes);

  krx::Writer* out_;
  bool escape_less_than_ = false;
};

// Writes `text` (UTF-8, zero bytes included) as a JSON string with its length
// given, never up to a terminator. Fails for a text longer than the library takes.
void JsonString(JsonOut& json, std::string_view text);
void JsonValue(JsonOut& json, const ExportValue& value);
// The members of the document before the movies: format_version, catalog,
// custom_fields (inside an object the caller opened).
void JsonCatalogMembers(JsonOut& json, const ExportCatalog& catalog);
// One movie as the JSON formats write it.
void JsonMovieObject(JsonOut& json, const ExportMovie& movie);
// The damaged tail's offset and skipped bytes, or null.
void JsonDamagedTail(JsonOut& json, const std::optional<ExportTail>& damaged_tail);

class JsonDocumentWriter final : public FormatWriter {
 public:
  explicit JsonDocumentWriter(Writer& out) : json_(out), movie_json_(out) {}

  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  void End(const std::optional<ExportTail>& damaged_tail) override;
  void Drain() override { movie_json_.Drain(); }
  std::unique_ptr<MovieFormatter> MakeMovieFormatter() const override;

 private:
  JsonOut json_;        // the document around the movies
  JsonOut movie_json_;  // each movie, one per line
  bool first_movie_ = true;
};

class JsonLinesWriter final : public FormatWriter {
 public:
  explicit JsonLinesWriter(Writer& out) : json_(out) {}

  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  void End(const std::optional<ExportTail>& damaged_tail) override;
  void Drain() override { json_.Drain(); }
  std::unique_ptr<MovieFormatter> MakeMovieFormatter() const override;

 private:
  JsonOut json_;
};

}  // namespace krx
