// The HTML format: one self-contained page that shows the catalog as a grid
// or a list, with search, sorting, filters, a summary and a detail view. Its
// CSS and script are inline (src/export/html/). The catalog's data follows
// the page's markup in JSON elements that the script parses one at a time,
// so that no single text the browser must hold grows with the catalog (a
// browser cannot hold a string of more than about 512 M characters):
//
//   <!doctype html> ... </dialog>
//   <script type="application/json" class="krx-head">
//   {"format_version":…,"catalog":…,"custom_fields":…,"fields":[…],"columns":[…]}</script>
//   <script type="application/json" class="krx-movies">[
//   {movie},
//   {movie},
//   null]</script>
//   <script type="application/json" class="krx-movies">[
//   …
//   null]</script>
//   <script type="application/json" class="krx-tail">{"damaged_tail":null}</script>
//   ... the page's script ... </html>
//
// "columns" is there only when --columns chose the list's columns: each is
// {"heading":…,"tag":…} (a standard field) or {"heading":…,"custom":…} (a
// custom field's key in the movies' "custom").
//
// The movies come in file order, as the JSON format writes them; each batch
// is an array that ends in a null. A batch holds at most kHtmlBatchMovies
// movies, and a movie whose texts reach kHtmlLargeMovieBytes has a batch to
// itself: a batch of small movies stays below a few hundred megabytes
// whatever the catalog holds. Where a batch ends depends on the movie alone,
// so each of the pipeline's workers renders its own movies.
//
// Every "<" in the JSON is written "\u003c", so no value can end its element.
// Covers are the picture files' references, relative to the page; with
// --embed-pictures, each picture in an image format a browser shows is
// instead a data: URL in its movie's "file", and the page's
// Content-Security-Policy allows images from data: URLs and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export/format.h"
#include "export/table_columns.h"

namespace krx {

inline constexpr std::uint64_t kHtmlBatchMovies = 500;
inline constexpr std::size_t kHtmlLargeMovieBytes = 64 * 1024;

// The page's bytes before and after the catalog's data.
std::string HtmlPageHead(bool embedded_pictures);
std::string_view HtmlPageTail();

// A picture as a data: URL, for an image format a browser shows (by its
// bytes' signature); empty for any other bytes.
std::string ImageDataUrl(std::string_view bytes);

// The bytes of a movie's texts (values, custom values, picture name and
// file), by which a movie counts as large.
std::size_t HtmlMovieTextBytes(const ExportMovie& movie);

std::string TakeEmbedPictures(std::string_view value, FormatSettings& settings);
inline constexpr FormatOption kEmbedPicturesOption{
    "--embed-pictures", "",
    "the covers inside the page, one file to mail or copy (it grows by the pictures' size and "
    "a third)",
    TakeEmbedPictures};
inline constexpr std::array<const FormatOption*, 2> kHtmlOptions{&kEmbedPicturesOption,
                                                                 &kColumnsOption};

std::unique_ptr<FormatRenderer> MakeHtmlRenderer(const FormatSettings& settings);

}  // namespace krx
