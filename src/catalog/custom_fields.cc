#include "catalog/custom_fields.h"

#include <algorithm>
#include <functional>

#include "catalog/format.h"
#include "platform/collation.h"
#include "platform/error.h"

namespace krx {

TCustomFieldProperties::TCustomFieldProperties(std::string_view tag) : Tag(tag) { Reset(); }

void TCustomFieldProperties::Reset() {
  Name = Tag;
  ExtraTextA.clear();
  FieldType = ftString;
  ListValues.clear();
  ListOption1 = ListOption2 = ListOption3 = ListOption4 = 0;
  DefaultValue.clear();
  ExtraTextB.clear();
  OptionA = 0;
  SeparatorChar = ',';
  OptionB = OptionC = OptionD = 0;
  ExtraTextC.clear();
  ExtraTextD.clear();
}

void TCustomFieldProperties::LoadFromStream(Stream& stream, int version, const Locale& locale) {
  const FormatFacts format = FormatFacts::For(version);
  Name = stream.ReadString();
  if (format.has_definition_extras) ExtraTextA = stream.ReadString();
  FieldType = TextToFieldType(stream.ReadString());
  DefaultValue = ConvertFieldValue(stream.ReadString(), FieldType, /*allow_today=*/true, locale);
  if (format.has_definition_extras) ExtraTextB = stream.ReadString();
  OptionA = stream.ReadByte();
  if (format.has_definition_extras) {
    char slot[4];
    stream.ReadExact(slot);
    SeparatorChar = slot[0];
    OptionB = stream.ReadByte();
    OptionC = stream.ReadByte();
  }
  OptionD = stream.ReadByte();
  if (SeparatorChar == '\0') SeparatorChar = ',';
  ExtraTextC = stream.ReadString();
  if (FieldType == ftList) {
    // No room is made for the count: a hostile count runs out of bytes first.
    const std::int32_t count = stream.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i) ListValues.push_back(stream.ReadString());
    if (format.has_definition_extras) {
      ListOption1 = stream.ReadByte();
      ListOption2 = stream.ReadByte();
      ListOption3 = stream.ReadByte();
      ListOption4 = stream.ReadByte();
    }
  }
}

namespace {

// Sort keys of the tags a block adds, in chunks that never move: a view of
// one stays valid while the arena lives.
class KeyArena {
 public:
  std::string_view Add(std::string_view bytes) {
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < bytes.size()) {
      std::string& chunk = chunks_.emplace_back();
      chunk.reserve(std::max(kChunkSize, bytes.size()));
    }
    std::string& chunk = chunks_.back();
    const std::size_t at = chunk.size();
    chunk.append(bytes);
    return std::string_view(chunk).substr(at);
  }

 private:
  static constexpr std::size_t kChunkSize = 1 << 20;
  std::vector<std::string> chunks_;
};

constexpr std::uint32_t kNoPlace = UINT32_MAX;

}  // namespace

// Adds the tags of one definitions block: each tag's sort key is made once and
// found again by hash, existing tags included; the new definitions are merged
// into the key order when the batch ends (also when it ends by a failure).
class TCustomFieldsProperties::Batch {
 public:
  explicit Batch(TCustomFieldsProperties& registry) : registry_(registry) {
    const Collator& collator = registry_.locale_->collator;
    keys_.reserve(registry_.store_.size());
    for (std::size_t place = 0; place < registry_.store_.size(); ++place) {
      keys_.push_back(arena_.Add(collator.SortKey(registry_.store_[place].Tag)));
    }
    used_ = keys_.size();
    Grow(used_);
    for (std::size_t place = 0; place < keys_.size(); ++place) {
      const std::size_t hash = Hash(keys_[place]);
      slots_[FreeSlot(keys_[place], hash)] = {static_cast<std::uint32_t>(place), Check(hash)};
    }
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() { Merge(); }

  // The definition filed under `tag`, made with its defaults when new.
  TCustomFieldProperties& FindOrAdd(std::string_view tag) {
    const std::string sort_key = registry_.locale_->collator.SortKey(tag);
    Store& store = registry_.store_;
    const std::size_t hash = Hash(sort_key);
    const std::size_t slot = FreeSlot(sort_key, hash);
    if (slots_[slot].place != kNoPlace) return store[slots_[slot].place];
    if (store.size() >= kNoPlace) throw Error("Too many custom field definitions");
    // Room first, so that what follows can be undone and ending cannot fail.
    const std::string_view key = arena_.Add(sort_key);
    std::vector<std::uint32_t>& order = registry_.order_;
    const std::size_t needed = order.size() + pending_.size() + 1;
    if (order.capacity() < needed) order.reserve(std::max(needed, 2 * order.capacity()));
    if (pending_.size() == pending_.capacity()) pending_.reserve(2 * pending_.size() + 16);
    keys_.push_back(key);
    try {
      store.emplace_back(tag);
    } catch (...) {
      keys_.pop_back();
      throw;
    }
    const auto place = static_cast<std::uint32_t>(store.size() - 1);
    pending_.push_back(place);
    slots_[slot] = {place, Check(hash)};
    ++used_;
    if (2 * used_ > slots_.size()) {
      try {
        Grow(used_);
      } catch (const std::bad_alloc&) {
        // A fuller table only finds more slowly.
        if (used_ == slots_.size()) throw;
      }
    }
    return store.back();
  }

 private:
  // A place in the store and its key's hash (32 bits of it): where the key's
  // run starts, and what tells most other keys apart without reading them.
  struct Slot {
    std::uint32_t place = kNoPlace;
    std::uint32_t check = 0;
  };

  static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
  static std::uint32_t Check(std::size_t hash) { return static_cast<std::uint32_t>(hash); }

  // The slot that holds `key` (of hash `hash`), or the free slot where it would go.
  std::size_t FreeSlot(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t check = Check(hash);
    for (std::size_t slot = check & mask;; slot = (slot + 1) & mask) {
      const Slot& at = slots_[slot];
      if (at.place == kNoPlace || (at.check == check && keys_[at.place] == key)) return slot;
    }
  }

  // A table for at least `count` keys at most half full, with the ones it
  // holds, placed by their checks without reading a key.
  void Grow(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count + 2) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& entry : old) {
      if (entry.place == kNoPlace) continue;
      // The keys are distinct: the entry goes into the first free slot of its run.
      std::size_t slot = entry.check & mask;
      while (slots_[slot].place != kNoPlace) slot = (slot + 1) & mask;
      slots_[slot] = entry;
    }
  }

  // Sorts the new places by key and merges them into the order, whose room
  // is there: nothing here allocates but the merge's buffer, which it can do
  // without.
  void Merge() noexcept {
    if (pending_.empty()) return;
    const auto by_key = [this](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; };
    std::sort(pending_.begin(), pending_.end(), by_key);
    std::vector<std::uint32_t>& order = registry_.order_;
    const auto middle = static_cast<std::ptrdiff_t>(order.size());
    order.insert(order.end(), pending_.begin(), pending_.end());
    std::inplace_merge(order.begin(), order.begin() + middle, order.end(), by_key);
  }

  TCustomFieldsProperties& registry_;
  KeyArena arena_;
  std::vector<std::string_view> keys_;  // by place in the store
  std::vector<Slot> slots_;             // places in the store, by hash of their keys
  std::size_t used_ = 0;                // slots of added places
  std::vector<std::uint32_t> pending_;  // the places added, not yet in the order
};

TCustomFieldsProperties::TCustomFieldsProperties(const Locale& locale) : locale_(&locale) {}

std::size_t TCustomFieldsProperties::LowerBound(std::string_view tag) const {
  const Collator& collator = locale_->collator;
  const auto it = std::lower_bound(order_.begin(), order_.end(), tag,
                                   [&](std::uint32_t place, std::string_view t) {
                                     return collator.Compare(store_[place].Tag, t) < 0;
                                   });
  return static_cast<std::size_t>(it - order_.begin());
}

bool TCustomFieldsProperties::IsAt(std::size_t index, std::string_view tag) const {
  return index < order_.size() && locale_->collator.Compare(Tag(index), tag) == 0;
}

TCustomFieldProperties* TCustomFieldsProperties::GetField(std::string_view tag) {
  const std::size_t index = LowerBound(tag);
  return IsAt(index, tag) ? &Field(index) : nullptr;
}

TCustomFieldProperties& TCustomFieldsProperties::AddField(std::string_view tag) {
  const std::size_t index = LowerBound(tag);
  if (IsAt(index, tag)) return Field(index);
  if (store_.size() >= kNoPlace) throw Error("Too many custom field definitions");
  if (order_.size() == order_.capacity()) order_.reserve(2 * order_.size() + 16);
  store_.emplace_back(tag);
  // No allocation: the room is there.
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(index),
                static_cast<std::uint32_t>(store_.size() - 1));
  return store_.back();
}

void TCustomFieldsProperties::LoadFromStream(Stream& stream, int version) {
  DefinitionsTextA = stream.ReadString();
  DefinitionsTextB = stream.ReadString();
  const std::int32_t count = stream.ReadInt32();
  if (count <= 0) return;
  Batch batch(*this);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string tag = stream.ReadString();
    batch.FindOrAdd(tag).LoadFromStream(stream, version, *locale_);
  }
}

TCustomFields::TCustomFields(TCustomFieldsProperties& registry)
    : FieldsProperties(&registry), collator_(&registry.locale().collator) {}

std::size_t TCustomFields::LowerBound(std::string_view tag) const {
  const Collator& collator = *collator_;
  const auto it = std::lower_bound(
      values_.begin(), values_.end(), tag,
      [&](const Entry& entry, std::string_view t) { return collator.Compare(entry.Tag(), t) < 0; });
  return static_cast<std::size_t>(it - values_.begin());
}

bool TCustomFields::IsAt(std::size_t index, std::string_view tag) const {
  return index < values_.size() && collator_->Compare(values_[index].Tag(), tag) == 0;
}

void TCustomFields::SetFieldValue(std::string_view tag, std::string_view value) {
  TCustomFieldsProperties& registry = *FieldsProperties;
  const TCustomFieldProperties& field = registry.AddField(tag);  // found, or made as ftString
  std::string text =
      ConvertFieldValue(value, field.FieldType, /*allow_today=*/false, registry.locale());
  const std::size_t index = LowerBound(tag);
  if (IsAt(index, tag)) {
    if (text.empty()) {
      values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      values_[index].value.Value = std::move(text);
    }
    return;
  }
  if (text.empty()) return;
  Entry entry{&field, field.Tag != tag, {}, TString(std::move(text))};
  if (entry.own_spelling) entry.spelling = tag;
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
}

void TCustomFields::DeleteFieldValue(std::string_view tag) {
  const std::size_t index = LowerBound(tag);
  if (IsAt(index, tag)) values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
}

const std::string* TCustomFields::GetFieldValue(std::string_view tag) const {
  const std::size_t index = LowerBound(tag);
  return IsAt(index, tag) ? &values_[index].value.Value : nullptr;
}

void TCustomFields::LoadFromStream(Stream& stream) {
  Clear();
  const TCustomFieldsProperties& registry = *FieldsProperties;
  const Locale& locale = registry.locale();
  // The registry is sorted by the same key order and holds each key once, so
  // values taken in registry order are appended in order.
  for (std::size_t i = 0; i < registry.Count(); ++i) {
    std::string value = stream.ReadString();
    const TCustomFieldProperties& field = registry.Field(i);
    const krx::FieldType type = field.FieldType;
    // Texts of the string-like types are kept as read; the others are normalised.
    const bool string_like = FieldTypeRow(type).string_like;
    std::string text = string_like ? std::move(value)
                                   : ConvertFieldValue(value, type, /*allow_today=*/false, locale);
    if (!text.empty()) values_.push_back(Entry{&field, false, {}, TString(std::move(text))});
  }
}

void TCustomFields::LoadStoredTexts(Stream& stream) {
  Clear();
  const std::size_t count = FieldsProperties->Count();
  stored_ends_.reserve(count);
  // The texts are appended to the one buffer of the record before, whose room
  // is reused.
  for (std::size_t i = 0; i < count; ++i) {
    stream.AppendString(stored_);
    stored_ends_.push_back(stored_.size());
  }
}

}  // namespace krx
