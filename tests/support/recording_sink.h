// What the export handler hands a format sink, kept: the reference that the
// tests and the fuzzers read each format's output back against.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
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
  // A text or a decimal as recorded; a rating or a date as the text formats
  // write them, made here apart from the formats' own code.
  std::string text;
  double real = 0;  // a decimal's value

  // The value as a CSV field holds it, unquoted.
  std::string CsvText() const {
    switch (kind) {
      case ExportValue::Kind::Null:
        return {};
      case ExportValue::Kind::Boolean:
        return boolean ? "true" : "false";
      case ExportValue::Kind::Integer:
        return std::to_string(integer);
      case ExportValue::Kind::Tenths:
      case ExportValue::Kind::Decimal:
      case ExportValue::Kind::Date:
      case ExportValue::Kind::Text:
        break;
    }
    return text;
  }
  // Whether JSON writes it as a number, and the text formats a date as yyyy-mm-dd.
  bool IsNumber() const {
    return kind == ExportValue::Kind::Tenths || kind == ExportValue::Kind::Decimal;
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
  void End(const std::optional<DamagedTail>& damaged_tail) override { tail = damaged_tail; }

  ExportCatalog catalog;
  std::vector<RecordedMovie> movies;
  std::optional<DamagedTail> tail;

 private:
  static RecordedValue Keep(const ExportValue& value) {
    RecordedValue kept{value.kind, value.boolean, value.integer, std::string(value.text),
                       value.real()};
    char text[32];
    if (value.kind == ExportValue::Kind::Tenths) {
      const std::int64_t magnitude = value.integer < 0 ? -value.integer : value.integer;
      std::snprintf(text, sizeof text, "%s%lld.%lld", value.integer < 0 ? "-" : "",
                    static_cast<long long>(magnitude / 10), static_cast<long long>(magnitude % 10));
      kept.text = text;
    } else if (value.kind == ExportValue::Kind::Date) {
      // Day 0 is 30 December 1899.
      using namespace std::chrono;
      const year_month_day date{sys_days{1899y / December / 30} + days{value.integer}};
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
      kept.text = text;
    }
    return kept;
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
    void End(const std::optional<DamagedTail>& tail) override { sink_.End(tail); }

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
