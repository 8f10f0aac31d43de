// The CSV export: a header row of 32 column titles, then for every movie a
// CR LF and its 32 field values joined by the separator. Inside values every
// separator becomes the separator substitute and then every CR LF the
// line-break substitute; nothing is quoted and the file ends without a line break.
#pragma once

#include <string>
#include <string_view>

#include "catalog/movie_list.h"
#include "platform/output_file.h"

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

// The column title of each standard field, in field identifier order.
std::string_view ColumnTitle(int field_id);

void ExportCsv(OutputFile& out, const TMovieList& catalog, const CsvSettings& settings);

}  // namespace krx
