#include "export/export_handler.h"

#include <algorithm>
#include <utility>

#include "export/catalog_record.h"
#include "export/picture_names.h"
#include "export/pipeline_stages.h"

namespace krx {

void ExportHandler::HandleCatalog(const CatalogInfo& catalog) {
  ExportCatalog record = CatalogRecord(catalog, code_page_);
  // The keys view the definitions, which are kept for as long as the typers.
  definitions_ = record.definitions;
  columns_.names = definitions_.keys();
  columns_.types.reserve(definitions_.size());
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    columns_.types.push_back(catalog.registry.Field(i).FieldType);
  }
  if (pictures_ != nullptr && catalog.max_movies) {
    pictures_->SetPlaceWidth(DecimalWidth(*catalog.max_movies));
  }
  // The picture sink comes last: it writes each picture under the name its
  // movie's typing made, on a worker or by the typing sink.
  std::vector<MovieSink*> sinks;
  MoviePipeline::MakeRenderer make_renderer;
  if (sink_) {
    sink_->Begin(record);
    typed_sink_ = std::make_unique<TypingSink>(CodePage::Open(code_page_.name()), locale_, columns_,
                                               pictures_, *sink_);
    sinks.push_back(typed_sink_.get());
  } else {
    renderer_->Prepare(record);
    renderer_->Begin(record, output_.out);
    // The renderer of Begin and End is the first worker's: the pipeline calls
    // this once per worker, only while it is made, below (the record is there),
    // and a format's state is never made twice.
    make_renderer = [this, &record]() -> std::unique_ptr<MovieRenderer> {
      std::unique_ptr<FormatRenderer> format;
      if (first_renderer_) {
        format = std::move(first_renderer_);  // prepared above
      } else {
        format = output_.format.make_renderer(output_.settings);
        format->Prepare(record);
      }
      auto renderer = std::make_unique<TypingRenderer>(CodePage::Open(code_page_.name()), locale_,
                                                       columns_, pictures_, std::move(format));
      renderers_.push_back(renderer.get());
      return renderer;
    };
  }
  // Every renderer types a movie into a value per definition: with very many
  // definitions, fewer of them keep the memory bounded.
  constexpr std::size_t kTypingBytesPerValue = sizeof(NamedValue) + 2 * sizeof(void*) + 32;
  constexpr std::size_t kTypingBudget = 64 * 1024 * 1024;
  const std::size_t per_renderer = columns_.names.size() * kTypingBytesPerValue;
  unsigned workers = workers_;
  if (per_renderer > 0) {
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, kTypingBudget / per_renderer));
  }
  if (pictures_ != nullptr) {
    picture_sink_ = std::make_unique<PictureSink>(*pictures_);
    sinks.push_back(picture_sink_.get());
  }
  pipeline_ =
      std::make_unique<MoviePipeline>(output_.out, make_renderer, std::move(sinks), workers);
  if (progress_ != nullptr && catalog.size) progress_->Start(*catalog.size);
}

ExportHandler::ExportHandler(const ExportOutput& output, CodePage& code_page, const Locale& locale,
                             PictureStore* pictures, ProgressLine* progress, unsigned workers)
    : output_(output),
      code_page_(code_page),
      locale_(locale),
      pictures_(pictures),
      progress_(progress),
      workers_(workers) {
  if (output_.format.make_sink != nullptr) {
    sink_ = output_.format.make_sink(output_.settings, output_.target);
  } else {
    first_renderer_ = output_.format.make_renderer(output_.settings);
    renderer_ = first_renderer_.get();
  }
}

ExportHandler::~ExportHandler() = default;

bool ExportHandler::WantsPictureData() const {
  return pictures_ != nullptr ||
         (sink_ ? sink_->WantsPictureData() : renderer_->WantsPictureData());
}

void ExportHandler::HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) {
  pipeline_->Add(movie, place.end - place.begin);
  if (progress_ != nullptr) progress_->Update(place.end);
}

void ExportHandler::HandleEnd(const std::optional<DamagedTail>& damaged_tail) {
  pipeline_->Finish();
  damaged_tail_ = damaged_tail;
  if (sink_) {
    sink_->End(damaged_tail);
  } else {
    renderer_->End(damaged_tail, output_.out);
  }
  if (progress_ != nullptr) progress_->Finish();
}

std::vector<std::string> ExportHandler::format_warnings() const {
  if (sink_) return sink_->Warnings();
  std::vector<std::string> warnings = renderer_->Warnings();
  // renderer_ is the first worker's, among renderers_.
  std::uint64_t left_out = 0;
  for (const TypingRenderer* renderer : renderers_) left_out += renderer->format().LeftOut();
  if (left_out > 0) {
    // "3 movies left out: ..."
    warnings.push_back(std::to_string(left_out) + (left_out == 1 ? " movie " : " movies ") +
                       std::string(output_.format.left_out));
  }
  return warnings;
}

std::uint64_t ExportHandler::replaced() const {
  std::uint64_t replaced = code_page_.replaced();
  for (const TypingRenderer* renderer : renderers_) replaced += renderer->replaced();
  if (typed_sink_) replaced += typed_sink_->replaced();
  return replaced;
}

}  // namespace krx
