// The CSV export: a header row of 32 column titles, then for every movie a
// CR LF and its 32 field values joined by the separator. Inside values every
// separator becomes the separator substitute and then every CR LF the
// line-break substitute; nothing is quoted and the file ends without a line break.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_reader.h"
#include "catalog/field_text.h"
#include "catalog/movie_pipeline.h"
#include "platform/writer.h"

namespace krx {

struct CsvSettings {
  std::string separator = ";";
  std::string separator_substitute = ",";
  std::string line_break_substitute = " ";
};

// Every occurrence of `pattern` in `text` replaced by `replacement`, scanning
// left to right; replaced text is never searched again. The pieces of the
// result go to `emit` in order. An empty pattern leaves the text unchanged.
template <class Emit>
void ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                Emit&& emit) {
  if (pattern.empty()) {
    emit(text);
    return;
  }
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(pattern, from)) != std::string_view::npos;) {
    emit(text.substr(from, at - from));
    emit(replacement);
    from = at + pattern.size();
  }
  emit(text.substr(from));
}

// Renders the rows: the header row, and each movie's row, every value the
// movie's own field text with the two substitutions applied.
class CsvRows final : public MovieRenderer {
 public:
  explicit CsvRows(const CsvSettings& settings);

  void WriteHeader(Writer& out) const;
  // A CR LF, then the movie's 32 values joined by the separator.
  void Render(const TMovie& movie, std::uint64_t place, Writer& out) override;

 private:
  void WriteValue(std::string_view value, Writer& out);
  // Both substitutions in one pass, for a single-byte separator that is no
  // line-break byte and a substitute without one: then no line break can be
  // made or broken by the first substitution, and one pass gives what two do.
  void WriteInOnePass(std::string_view value, Writer& out) const;

  const CsvSettings& settings_;
  bool one_pass_;
  FieldTextRenderer texts_;
  std::string substituted_;
};

// The CSV export as a handler of the catalog reader: the header row once the
// catalog's blocks are read, then each movie's row, rendered beside the
// reading and written in file order. Nothing is kept, and neither picture
// bytes nor custom values are read.
class CsvExport final : public CatalogHandler {
 public:
  CsvExport(Writer& out, const CsvSettings& settings,
            unsigned workers = MoviePipeline::DefaultWorkerCount())
      : out_(out),
        settings_(settings),
        pipeline_(
            out, [&settings] { return std::make_unique<CsvRows>(settings); }, {}, workers) {}

  bool WantsPictureData() const override { return false; }
  bool WantsCustomValues() const override { return false; }
  void HandleCatalog(const CatalogInfo&) override { CsvRows(settings_).WriteHeader(out_); }
  void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) override {
    pipeline_.Add(movie, place.end - place.begin);
  }
  void HandleEnd(const std::optional<DamagedTail>& damaged_tail) override {
    pipeline_.Finish();
    damaged_tail_ = damaged_tail;
  }

  const std::optional<DamagedTail>& damaged_tail() const { return damaged_tail_; }

 private:
  Writer& out_;
  const CsvSettings& settings_;
  MoviePipeline pipeline_;
  std::optional<DamagedTail> damaged_tail_;
};

}  // namespace krx
