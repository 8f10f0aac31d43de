// The CSV format: RFC 4180 text in UTF-8, written as the movies arrive.
//
//   [BOM]Number,Checked,...,ColorTag,<custom field names>[,Picture] CR LF
//   one row per movie                                               CR LF
//
// A field is quoted exactly when it holds the delimiter, a double quote, CR or
// LF; inner quotes are doubled and line breaks are kept. Values are written as
// the JSON types them: integers in decimal, numbers as their text, dates
// yyyy-mm-dd, true / false; a value that is not set is an empty field.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "export/export_record.h"
#include "platform/writer.h"

namespace krx {

// Writes `text` as one CSV field, quoted when it has to be.
void WriteCsvField(Writer& out, std::string_view text, char delimiter);

class CsvWriter final : public FormatWriter {
 public:
  // `delimiter` is neither a double quote, CR nor LF.
  CsvWriter(Writer& out, char delimiter, bool byte_order_mark, bool picture_column)
      : out_(out),
        delimiter_(delimiter),
        byte_order_mark_(byte_order_mark),
        picture_column_(picture_column) {}

  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  void End(const std::optional<ExportTail>& damaged_tail) override;
  std::unique_ptr<MovieFormatter> MakeMovieFormatter() const override;

 private:
  Writer& out_;
  char delimiter_;
  bool byte_order_mark_;
  bool picture_column_;
};

}  // namespace krx
