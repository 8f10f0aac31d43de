// What the export handler hands a format writer, kept: the values that the
// CSV and the database must read back to.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/format.h"
#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/writer.h"
#include "test_catalog.h"

namespace krx::fixture {

struct RecordedValue {
  ExportValue::Kind kind = ExportValue::Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string text;
};

struct RecordedMovie {
  std::uint64_t place = 0;
  std::vector<std::pair<std::string, RecordedValue>> fields;
  std::vector<std::pair<std::string, RecordedValue>> custom;
  std::optional<std::string> picture_name;
  std::uint64_t picture_size = 0;
};

class RecordingWriter final : public FormatSink {
 public:
  void Begin(const ExportCatalog& catalog) override { this->catalog = catalog; }
  void Movie(const ExportMovie& movie) override {
    RecordedMovie& kept = movies.emplace_back();
    kept.place = movie.place;
    for (const NamedValue& field : movie.fields)
      kept.fields.emplace_back(field.name, Keep(field.value));
    for (const NamedValue& value : movie.custom)
      kept.custom.emplace_back(value.name, Keep(value.value));
    if (movie.picture) {
      kept.picture_name = std::string(movie.picture->name);
      kept.picture_size = movie.picture->size;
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
  format.name = "forwarding";
  format.make_sink = [&sink](const FormatSettings&, const SinkTarget&) {
    return std::make_unique<Forwarding>(sink);
  };
  return format;
}

// Exports the catalog `bytes` through the export handler as the program does.
// A renderer's bytes go to `out` (nowhere when null).
inline void ExportTo(const std::string& bytes, const Format& format,
                     const FormatSettings& settings = {}, const SinkTarget& target = {},
                     const Locale& locale = TestLocale(), Writer* out = nullptr) {
  CodePage page = CodePage::Open("windows-1252");
  TMovieList catalog(locale);
  NullWriter nowhere;
  ExportHandler handler({format, settings, out ? *out : nowhere, target}, page, locale);
  MemorySource source(bytes);
  ReadCatalog(source, {catalog.Properties(), catalog.CustomFieldsProperties()}, handler);
}

// Hands the catalog `bytes` to `sink` through the export handler.
inline void ExportTo(const std::string& bytes, FormatSink& sink,
                     const Locale& locale = TestLocale()) {
  ExportTo(bytes, ForwardingFormat(sink), {}, {}, locale);
}

}  // namespace krx::fixture
