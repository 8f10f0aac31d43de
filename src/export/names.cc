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
  return !slots_.empty() && slots_[Slot(name)] != 0;
}

void DistinctNamer::NameSet::Insert(std::string_view name) {
  if (2 * (names_.size() + 1) > slots_.size()) Grow();
  names_.push_back(name);
  slots_[Slot(name)] = static_cast<std::uint32_t>(names_.size());
}

std::size_t DistinctNamer::NameSet::Slot(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>()(name) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || names_[slots_[slot] - 1] == name) return slot;
  }
}

void DistinctNamer::NameSet::Grow() {
  if (names_.size() >= UINT32_MAX / 2) throw Error("Too many custom field names");
  std::vector<std::uint32_t> slots(std::max<std::size_t>(16, 2 * slots_.size()), 0);
  slots.swap(slots_);
  for (std::size_t place = 0; place < names_.size(); ++place) {
    slots_[Slot(names_[place])] = static_cast<std::uint32_t>(place + 1);
  }
}

DistinctNamer::DistinctNamer(const std::vector<std::string_view>& reserved_columns) {
  for (const std::string_view column : reserved_columns) {
    if (!columns_.Contains(column)) columns_.Insert(column);
  }
}

std::string_view DistinctNamer::Keep(std::string_view text) { return made_.emplace_back(text); }

std::string_view DistinctNamer::Distinct(std::initializer_list<std::string_view> candidates,
                                         std::string_view made, NameSet& taken) {
  for (const std::string_view candidate : candidates) {
    if (taken.Contains(candidate)) continue;
    // A view of the namer's own text of the moment is kept as a copy.
    const std::string_view name =
        candidate.data() == made.data() && !made.empty() ? Keep(candidate) : candidate;
    taken.Insert(name);
    return name;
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
  const std::string escaped = EscapedBytes(field.tag_bytes);
  Names named;
  named.key = Distinct({field.tag, escaped}, escaped, keys_);
  const std::string_view heading = field.name.empty() ? named.key : field.name;
  named.column = Distinct({heading, named.key, escaped}, escaped, columns_);
  return named;
}

}  // namespace krx
