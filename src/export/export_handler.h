// The export as a handler of the catalog reader: it types each movie's
// standard fields and custom values, converts every text from the catalog's
// code page to UTF-8, writes the pictures when asked, and hands the result to
// the format. Nothing is kept from one movie to the next.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog_reader.h"
#include "catalog/movie_pipeline.h"
#include "export/export_record.h"
#include "export/format.h"
#include "export/movie_typer.h"
#include "export/picture_store.h"
#include "export/progress.h"
#include "platform/code_page.h"
#include "platform/locale.h"

namespace krx {

class PictureSink;
class TypingRenderer;
class TypingSink;

// Where an export goes: a renderer's bytes to `out`, a sink's file at `target`.
struct ExportOutput {
  const Format& format;
  FormatSettings settings;
  Writer& out;
  SinkTarget target = {};
};

// The export as a handler of the catalog reader: the catalog record once, then
// every movie through the movie pipeline, typed and rendered on its workers (a
// renderer) or typed and taken in file order (a sink); pictures are written
// by a sink of their own.
class ExportHandler final : public CatalogHandler {
 public:
  // `pictures` and `progress` may be null: no picture files, no progress line.
  // A sink's file is opened here.
  ExportHandler(const ExportOutput& output, CodePage& code_page, const Locale& locale,
                PictureStore* pictures = nullptr, ProgressLine* progress = nullptr,
                unsigned workers = MoviePipeline::DefaultWorkerCount());
  ~ExportHandler() override;

  bool WantsPictureData() const override;
  bool WantsCustomValues() const override { return true; }
  bool WantsStoredCustomTexts() const override { return true; }
  void HandleCatalog(const CatalogInfo& catalog) override;
  void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) override;
  void HandleEnd(const std::optional<DamagedTail>& damaged_tail) override;

  std::uint64_t movies() const { return pipeline_ ? pipeline_->movies() : 0; }
  const std::optional<DamagedTail>& damaged_tail() const { return damaged_tail_; }
  // The undefined byte sequences replaced in every text converted.
  std::uint64_t replaced() const;
  // The format's warnings about its output, once the export has ended: the
  // sink's, and how many movies the renderers left out.
  std::vector<std::string> format_warnings() const;

 private:
  ExportOutput output_;
  CodePage& code_page_;
  const Locale& locale_;
  PictureStore* pictures_;
  ProgressLine* progress_;
  unsigned workers_;

  // The format's Begin and End, and the first worker's renderer: held here
  // until the pipeline takes it, then by the pipeline.
  std::unique_ptr<FormatRenderer> first_renderer_;
  FormatRenderer* renderer_ = nullptr;
  std::unique_ptr<FormatSink> sink_;
  ExportDefinitions definitions_;  // what columns_ views
  CustomColumns columns_;
  std::vector<const TypingRenderer*> renderers_;  // owned by the pipeline
  std::unique_ptr<TypingSink> typed_sink_;
  std::unique_ptr<PictureSink> picture_sink_;
  std::unique_ptr<MoviePipeline> pipeline_;
  std::optional<DamagedTail> damaged_tail_;
};

}  // namespace krx
