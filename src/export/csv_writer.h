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
#include "export/format.h"
#include "platform/writer.h"

namespace krx {

// Writes `text` as one CSV field, quoted when it has to be.
void WriteCsvField(Writer& out, std::string_view text, char delimiter);

std::unique_ptr<FormatRenderer> MakeCsvRenderer(const FormatSettings& settings);

}  // namespace krx
