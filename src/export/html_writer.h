// The HTML format: one self-contained page that shows the catalog as a grid
// or a list, with search, sorting, filters and a detail view. Its CSS and
// script are inline (src/export/html/); the movies are carried once, as the
// JSON formats write them, inside a <script type="application/json">
// element, and the page builds its view from them as text only:
//
//   <!doctype html> ... <script type="application/json" id="catalog">
//   {"format_version":…,"catalog":…,"custom_fields":…,"fields":[…],"movies":[
//   {movie},
//   {movie}
//   ],"damaged_tail":null}</script> ... the page's script ... </html>
//
// Every "<" in the JSON is written "\u003c", so no value can end the element.
// Covers are the picture files' references, relative to the page.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "export/export_record.h"
#include "export/json_writer.h"
#include "platform/writer.h"

namespace krx {

// The page's bytes before and after the catalog's JSON.
std::string_view HtmlPageHead();
std::string_view HtmlPageTail();

class HtmlWriter final : public FormatWriter {
 public:
  explicit HtmlWriter(Writer& out);

  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  void End(const std::optional<ExportTail>& damaged_tail) override;
  void Drain() override { movie_json_.Drain(); }
  std::unique_ptr<MovieFormatter> MakeMovieFormatter() const override;

 private:
  Writer& out_;
  JsonOut json_;        // the data around the movies
  JsonOut movie_json_;  // each movie, one per line
  bool first_movie_ = true;
};

}  // namespace krx
