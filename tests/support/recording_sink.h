// What the export handler hands a format sink, kept: the reference that the
// tests and the fuzzers read each format's output back against.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/export_record.h"
#include "export/format.h"

namespace krx::fixture {

struct RecordedValue {
  ExportValue::Kind kind = ExportValue::Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string text;

  // The value as a CSV field holds it, unquoted.
  std::string CsvText() const {
    switch (kind) {
      case ExportValue::Kind::Null:
        return {};
      case ExportValue::Kind::Boolean:
        return boolean ? "true" : "false";
      case ExportValue::Kind::Integer:
        return std::to_string(integer);
      case ExportValue::Kind::Number:
      case ExportValue::Kind::String:
        break;
    }
    return text;
  }
};

struct RecordedPicture {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> file;
  std::optional<std::string> data;
};

struct RecordedMovie {
  std::uint64_t place = 0;
  std::vector<std::pair<std::string, RecordedValue>> fields;
  std::vector<std::pair<std::string, RecordedValue>> custom;
  std::optional<RecordedPicture> picture;
};

// Keeps everything the handler hands a sink, picture bytes included.
class RecordingSink final : public FormatSink {
 public:
  bool WantsPictureData() const override { return true; }
  void Begin(const ExportCatalog& record) override {
    catalog = record;
    catalog.definitions = record.definitions.Copy();  // they outlive the registry
  }
  void Movie(const ExportMovie& movie) override {
    RecordedMovie& kept = movies.emplace_back();
    kept.place = movie.place;
    for (const NamedValue& field : movie.fields)
      kept.fields.emplace_back(field.name, Keep(field.value));
    for (const NamedValue& value : movie.custom)
      kept.custom.emplace_back(value.name, Keep(value.value));
    if (movie.picture) {
      RecordedPicture& picture = kept.picture.emplace();
      picture.name = movie.picture->name;
      picture.size = movie.picture->size;
      if (movie.picture->file) picture.file.emplace(*movie.picture->file);
      if (movie.picture->data) picture.data.emplace(*movie.picture->data);
    }
  }
  void End(const std::optional<ExportTail>& damaged_tail) override { tail = damaged_tail; }

  ExportCatalog catalog;
  std::vector<RecordedMovie> movies;
  std::optional<ExportTail> tail;

 private:
  static RecordedValue Keep(const ExportValue& value) {
    return {value.kind, value.boolean, value.integer, std::string(value.text)};
  }
};

// A format whose sink hands everything on to `sink`, which outlives it.
inline Format ForwardingFormat(FormatSink& sink) {
  class Forwarding final : public FormatSink {
   public:
    explicit Forwarding(FormatSink& sink) : sink_(sink) {}
    bool WantsPictureData() const override { return sink_.WantsPictureData(); }
    void Begin(const ExportCatalog& catalog) override { sink_.Begin(catalog); }
    void Movie(const ExportMovie& movie) override { sink_.Movie(movie); }
    void End(const std::optional<ExportTail>& tail) override { sink_.End(tail); }

   private:
    FormatSink& sink_;
  };
  Format format;
  format.name = "recording";
  format.make_sink = [&sink](const FormatSettings&, const SinkTarget&) {
    return std::make_unique<Forwarding>(sink);
  };
  return format;
}

}  // namespace krx::fixture
