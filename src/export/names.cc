#include "export/names.h"

#include <algorithm>
#include <functional>

#include "platform/error.h"

namespace krx {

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
  DistinctNamer namer(reserved_columns);
  for (const NamedField& field : fields) {
    const DistinctNamer::Names named = namer.Next(field);
    names.push_back({std::string(named.key), std::string(named.column)});
  }
  return names;
}

bool DistinctNamer::NameSet::Contains(std::string_view name) const {
  return !slots_.empty() && slots_[Slot(name, std::hash<std::string_view>()(name))] != 0;
}

bool DistinctNamer::NameSet::Insert(std::string_view name) {
  if (2 * (names_.size() + 1) > slots_.size()) Grow(std::max<std::size_t>(16, 2 * slots_.size()));
  const std::size_t slot = Slot(name, std::hash<std::string_view>()(name));
  if (slots_[slot] != 0) return false;
  names_.push_back(name);
  slots_[slot] = static_cast<std::uint32_t>(names_.size());
  return true;
}

void DistinctNamer::NameSet::Reserve(std::size_t count) {
  std::size_t size = 16;
  while (size < 2 * (count + 1)) size *= 2;
  if (size > slots_.size()) Grow(size);
  names_.reserve(count);
}

std::size_t DistinctNamer::NameSet::Slot(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || names_[slots_[slot] - 1] == name) return slot;
  }
}

void DistinctNamer::NameSet::Grow(std::size_t slots) {
  if (slots / 2 >= UINT32_MAX / 2) throw Error("Too many custom field names");
  std::vector<std::uint32_t> grown(slots, 0);
  grown.swap(slots_);
  for (std::size_t place = 0; place < names_.size(); ++place) {
    const std::string_view name = names_[place];
    slots_[Slot(name, std::hash<std::string_view>()(name))] = static_cast<std::uint32_t>(place + 1);
  }
}

DistinctNamer::DistinctNamer(const std::vector<std::string_view>& reserved_columns,
                             std::size_t expected) {
  keys_.Reserve(expected);
  columns_.Reserve(expected + reserved_columns.size());
  for (const std::string_view column : reserved_columns) columns_.Insert(column);
}

std::string_view DistinctNamer::Keep(std::string_view text) { return made_.emplace_back(text); }

std::string_view DistinctNamer::Distinct(std::initializer_list<std::string_view> candidates,
                                         std::string_view tag_bytes, std::string& escaped,
                                         NameSet& taken) {
  for (const std::string_view candidate : candidates) {
    if (taken.Insert(candidate)) return candidate;
  }
  if (escaped.empty()) escaped = EscapedBytes(tag_bytes);
  if (!taken.Contains(escaped)) {
    const std::string_view kept = Keep(escaped);
    taken.Insert(kept);
    return kept;
  }
  const std::string base(*candidates.begin());
  for (std::size_t suffix = 2;; ++suffix) {
    std::string name = base + " (" + std::to_string(suffix) + ")";
    if (!taken.Contains(name)) {
      const std::string_view kept = Keep(name);
      taken.Insert(kept);
      return kept;
    }
  }
}

DistinctNamer::Names DistinctNamer::Next(const NamedField& field) {
  std::string escaped;  // made only when a name is taken
  Names named;
  named.key = Distinct({field.tag}, field.tag_bytes, escaped, keys_);
  const std::string_view heading = field.name.empty() ? named.key : field.name;
  named.column = Distinct({heading, named.key}, field.tag_bytes, escaped, columns_);
  return named;
}

}  // namespace krx
