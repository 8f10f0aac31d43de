// The export's stages of the movie pipeline: a movie typed and handed to the
// format's renderer on a worker, or to its sink in file order; the pictures'
// bytes written into the pictures folder in file order.
#pragma once

#include <cstdint>
#include <memory>

#include "catalog/movie_pipeline.h"
#include "export/format.h"
#include "export/movie_typer.h"
#include "export/picture_store.h"
#include "platform/code_page.h"
#include "platform/locale.h"

namespace krx {

// Types and renders movies on a worker thread, with a code page of its own.
class TypingRenderer final : public MovieRenderer {
 public:
  TypingRenderer(CodePage code_page, const Locale& locale, const CustomColumns& columns,
                 PictureStore* pictures, std::unique_ptr<FormatRenderer> format)
      : code_page_(std::move(code_page)),
        typer_(code_page_, locale, columns, pictures),
        format_(std::move(format)) {}

  void Render(const TMovie& movie, std::uint64_t place, Writer& out) override {
    format_->Movie(typer_.Type(movie, place), out);
  }
  std::uint64_t replaced() const { return code_page_.replaced(); }
  const FormatRenderer& format() const { return *format_; }

 private:
  CodePage code_page_;
  MovieTyper typer_;
  std::unique_ptr<FormatRenderer> format_;
};

// Types the movies in file order for a format that builds a file of its own.
class TypingSink final : public MovieSink {
 public:
  TypingSink(CodePage code_page, const Locale& locale, const CustomColumns& columns,
             PictureStore* pictures, FormatSink& format)
      : code_page_(std::move(code_page)),
        typer_(code_page_, locale, columns, pictures),
        format_(format) {}

  void Take(const TMovie& movie, std::uint64_t place) override {
    format_.Movie(typer_.Type(movie, place));
  }
  std::uint64_t replaced() const { return code_page_.replaced(); }

 private:
  CodePage code_page_;
  MovieTyper typer_;
  FormatSink& format_;
};

// Writes each movie's picture bytes into the pictures folder, in file order,
// under the name its typing made (PictureStore::Reference): a typing stage
// takes each movie before this sink does.
class PictureSink final : public MovieSink {
 public:
  explicit PictureSink(PictureStore& store) : store_(store) {}
  void Take(const TMovie& movie, std::uint64_t place) override {
    if (movie.PictureData) store_.Write(place, movie.PictureData->view());
  }

 private:
  PictureStore& store_;
};

}  // namespace krx
