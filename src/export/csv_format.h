// The CSV format: RFC 4180 text in UTF-8, written as the movies arrive.
//
//   [BOM]Number,Checked,...,ColorTag,<custom field names>[,Picture] CR LF
//   one row per movie                                               CR LF
//
// A field is quoted exactly when it holds the delimiter, a double quote, CR or
// LF; inner quotes are doubled and line breaks are kept. Values are written as
// the JSON types them: integers in decimal, numbers as their text, dates
// yyyy-mm-dd, true / false; a value that is not set is an empty field. With
// --escape-formulas, a text (a heading too) that opens with "=", "+", "-", "@",
// a tab or CR, which a spreadsheet would take for a formula, gets a leading
// "'"; numbers stay as they are.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/export_record.h"
#include "export/format.h"
#include "export/table_columns.h"
#include "platform/writer.h"

namespace krx {

// Writes `text` as one CSV field, quoted when it has to be; with
// `escape_formula`, a text that opens as a formula gets a leading "'".
void WriteCsvField(Writer& out, std::string_view text, char delimiter, bool escape_formula = false);
// Writes `text` as one CSV field in quotes, inner quotes doubled; with
// `formula_mark`, a "'" first inside them.
void WriteQuotedCsvField(Writer& out, std::string_view text, bool formula_mark = false);
// Writes the value as one CSV field, as ValueText gives it (made in
// `scratch`); Null is empty. With `escape_formulas` a text is escaped as
// WriteCsvField does.
void WriteCsvValue(Writer& out, const ExportValue& value, char delimiter, bool escape_formulas,
                   std::string& scratch);

std::unique_ptr<FormatRenderer> MakeCsvRenderer(const FormatSettings& settings);

// --delimiter: one ASCII character other than a double quote, CR or LF, or
// "\t" for a tab.
std::string TakeDelimiter(std::string_view value, FormatSettings& settings);
std::string TakeByteOrderMark(std::string_view value, FormatSettings& settings);
std::string TakeEscapeFormulas(std::string_view value, FormatSettings& settings);

inline constexpr FormatOption kDelimiterOption{
    "--delimiter", "C", "the field delimiter, one character (default \",\"; \"\\t\" is a tab)",
    TakeDelimiter};
inline constexpr FormatOption kByteOrderMarkOption{"--bom", "", "put a UTF-8 byte-order mark first",
                                                   TakeByteOrderMark};
inline constexpr FormatOption kEscapeFormulasOption{
    "--escape-formulas", "",
    "a leading \"'\" before texts that open with =, +, -, @, a tab or CR, which a "
    "spreadsheet would run as formulas",
    TakeEscapeFormulas};
inline constexpr std::array<const FormatOption*, 4> kCsvOptions{
    &kDelimiterOption, &kByteOrderMarkOption, &kEscapeFormulasOption, &kColumnsOption};

}  // namespace krx
