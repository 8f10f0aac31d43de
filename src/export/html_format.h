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
#include <string_view>

#include "export/format.h"

namespace krx {

// The page's bytes before and after the catalog's JSON.
std::string_view HtmlPageHead();
std::string_view HtmlPageTail();

std::unique_ptr<FormatRenderer> MakeHtmlRenderer(const FormatSettings& settings);

}  // namespace krx
