// The columns of a table of movies (csv, xlsx, jsonl, html): every field in the
// record's order, or those that --columns chooses, in its order and under its
// headings. Fields are named by their tags (standard fields), their column
// names (custom fields) or "Picture" (the written picture file).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_record.h"
#include "export/format.h"

namespace krx {

struct TableColumn {
  enum class Source : std::uint8_t { Field, Custom, Picture };
  std::string heading;
  Source source = Source::Field;
  std::size_t index = 0;  // into ExportMovie::fields or ::custom
};

// The field that `name` names in the catalog, as a column headed `heading`;
// throws a usage error (Error::Usage) that names the known fields when none
// has that name. `option` names the option in the message.
TableColumn FindColumn(const ExportCatalog& catalog, std::string_view option, std::string_view name,
                       std::string_view heading);

// The columns that --columns chose, in their order; none when it chose none
// (every field, as the format writes them).
std::vector<TableColumn> ChosenColumns(const ExportCatalog& catalog,
                                       std::span<const FormatSettings::Column> chosen);

// Every name that --columns takes for this catalog, in the record's order.
std::vector<std::string_view> ColumnNames(const ExportCatalog& catalog);

// The movie's value in `column`; a Picture column gives the written file's
// name, or Null.
ExportValue ColumnValue(const ExportMovie& movie, const TableColumn& column);

// --columns LIST: NAME=FIELD or FIELD, separated by commas (a backslash takes
// the next character as it is); the headings distinct.
std::string TakeColumns(std::string_view value, FormatSettings& settings);

inline constexpr FormatOption kColumnsOption{
    "--columns", "LIST",
    "the columns, in order, as FIELD or NAME=FIELD separated by commas: standard "
    "fields by their tag, custom fields by their column name, and Picture; "
    "--info --columns lists them",
    TakeColumns};
// The options of a format that takes --columns alone.
inline constexpr std::array<const FormatOption*, 1> kTableOptions{&kColumnsOption};

}  // namespace krx
