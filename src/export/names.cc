#include "export/names.h"

#include <set>

namespace krx {

namespace {

// The first of `candidates` that is not taken, else the first with the
// smallest suffix that makes it free; marked taken.
std::string Distinct(std::initializer_list<std::string_view> candidates,
                     std::set<std::string, std::less<>>& taken) {
  for (const std::string_view candidate : candidates) {
    if (!taken.contains(candidate)) return *taken.emplace(candidate).first;
  }
  const std::string base(*candidates.begin());
  for (std::size_t suffix = 2;; ++suffix) {
    std::string name = base + " (" + std::to_string(suffix) + ")";
    if (!taken.contains(name)) return *taken.insert(std::move(name)).first;
  }
}

}  // namespace

std::string EscapedBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text.push_back(c);
    } else {
      text += "\\x";
      text.push_back(kDigits[byte >> 4]);
      text.push_back(kDigits[byte & 0xF]);
    }
  }
  return text;
}

std::vector<FieldNames> DistinctNames(const std::vector<NamedField>& fields,
                                      const std::vector<std::string_view>& reserved_columns) {
  std::vector<FieldNames> names;
  names.reserve(fields.size());
  std::set<std::string, std::less<>> keys;
  std::set<std::string, std::less<>> columns(reserved_columns.begin(), reserved_columns.end());
  for (const NamedField& field : fields) {
    const std::string escaped = EscapedBytes(field.tag_bytes);
    FieldNames& named = names.emplace_back();
    named.key = Distinct({field.tag, escaped}, keys);
    const std::string_view heading = field.name.empty() ? std::string_view(named.key) : field.name;
    named.column = Distinct({heading, named.key, escaped}, columns);
  }
  return names;
}

}  // namespace krx
