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

#include <cstdint>
#include <deque>
#include <initializer_list>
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

// The same names made one field after another, for very many fields: the
// names taken are kept as views, with a table of their places, and only the
// names made up (escaped, with a suffix) are copied. The texts of the fields
// and of the reserved columns must stay while the namer lives; the names it
// gives view them or the namer.
class DistinctNamer {
 public:
  struct Names {
    std::string_view key;
    std::string_view column;
  };

  // `expected` fields: room for that many names is made at once (a hint; more
  // still fit).
  explicit DistinctNamer(const std::vector<std::string_view>& reserved_columns,
                         std::size_t expected = 0);
  DistinctNamer(const DistinctNamer&) = delete;
  DistinctNamer& operator=(const DistinctNamer&) = delete;

  Names Next(const NamedField& field);

 private:
  // Names taken, found by hash.
  class NameSet {
   public:
    bool Contains(std::string_view name) const;
    // Takes `name` unless it is taken; whether it was free. One probe.
    bool Insert(std::string_view name);
    // Room for `count` names without growing.
    void Reserve(std::size_t count);

   private:
    std::size_t Slot(std::string_view name, std::size_t hash) const;
    void Grow(std::size_t slots);
    std::vector<std::string_view> names_;
    std::vector<std::uint32_t> slots_;  // places in names_ + 1, 0 when free
  };

  // The first of `candidates` that is not taken, else the first with the
  // smallest suffix that makes it free; taken. The escaped form of
  // `tag_bytes` is made (and kept) only when it is tried, as the candidate
  // after the ones given.
  std::string_view Distinct(std::initializer_list<std::string_view> candidates,
                            std::string_view tag_bytes, std::string& escaped, NameSet& taken);
  std::string_view Keep(std::string_view text);

  NameSet keys_;
  NameSet columns_;
  std::deque<std::string> made_;  // names made up, in place while the namer lives
};

}  // namespace krx
