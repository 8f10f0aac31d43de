// Distinct names for the custom fields, the same in every format.
//
// A custom field's key (its member in JSON, its tag in the database) is its
// tag converted to UTF-8; where an earlier key took that text, the tag's bytes
// with every byte outside printable ASCII (and the backslash) written as
// \xHH; where that is taken too, the converted text with " (2)", " (3)" ...
//
// Its column (the heading in tables: CSV, workbook) is its name, or its key
// where the name is empty; where a standard field's tag, "Picture" or an
// earlier column took that text, its key; then the \xHH form, then a suffix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krx {

struct FieldNames {
  std::string key;
  std::string column;
};

// One custom field as the names are made from it.
struct NamedField {
  std::string_view tag_bytes;  // as stored
  std::string_view tag;        // converted to UTF-8
  std::string_view name;       // converted to UTF-8
};

// The bytes with every byte outside printable ASCII, and the backslash, as \xHH.
std::string EscapedBytes(std::string_view bytes);

// The names of each field in order; `reserved_columns` are taken before any.
std::vector<FieldNames> DistinctNames(const std::vector<NamedField>& fields,
                                      const std::vector<std::string_view>& reserved_columns);

}  // namespace krx
