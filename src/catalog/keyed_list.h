// A list of (tag, owned object) entries kept sorted by tag under the locale's
// key comparison (case ignored). Adding a tag that is present yields the
// existing entry, which keeps the spelling it was first added under.
//
// Usage:
//   KeyedList<TString> list(collator);
//   std::size_t i = list.Add(list.MakeKey("Genre"));
//   list.Find(*list.MakeKey("GENRE")) == i;
//
// Keys carry their collation sort key, computed once, so lookups compare bytes.
// A key is shared (not copied) by every list that files an entry under it.
//
// `Holder` owns an entry's object: a unique_ptr by default; a list of small
// values (a movie's custom values) holds them in place with std::optional, which
// saves an allocation per value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/collation.h"

namespace krx {

struct Key {
  std::string text;      // the tag as spelt
  std::string sort_key;  // its collation key: equal sort keys are the same key
};

using KeyRef = std::shared_ptr<const Key>;

template <class T, class Holder = std::unique_ptr<T>>
class KeyedList {
 public:
  struct Entry {
    KeyRef key;
    Holder object;  // may be empty
    const std::string& Tag() const { return key->text; }
  };

  explicit KeyedList(const Collator& collator) : collator_(&collator) {}

  KeyRef MakeKey(std::string_view tag) const {
    return std::make_shared<const Key>(Key{std::string(tag), collator_->SortKey(tag)});
  }

  // The index of the entry filed under `key`, if any (binary search).
  std::optional<std::size_t> Find(const Key& key) const {
    const auto it = LowerBound(key);
    if (it != entries_.end() && it->key->sort_key == key.sort_key) {
      return static_cast<std::size_t>(it - entries_.begin());
    }
    return std::nullopt;
  }

  // The index of the entry filed under `key`, inserted with an empty object
  // slot at its ordered place when missing.
  std::size_t Add(KeyRef key) {
    const auto it = LowerBound(*key);
    const auto index = static_cast<std::size_t>(it - entries_.begin());
    if (it == entries_.end() || it->key->sort_key != key->sort_key) {
      entries_.insert(it, Entry{std::move(key), Holder{}});
    }
    return index;
  }

  // Appends an entry whose key sorts after every key the list holds, as when
  // entries are copied over from another list in its order: no search, no move.
  void AppendInOrder(KeyRef key, Holder object) {
    entries_.push_back(Entry{std::move(key), std::move(object)});
  }

  // Frees the entry's object and removes the entry.
  void Delete(std::size_t index) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Frees every object in index order, then removes all entries.
  void Clear() {
    for (auto& entry : entries_) entry.object.reset();
    entries_.clear();
  }

  // Adds many tags in any order in n log n time: entries added through a batch
  // are found again by hash while it lasts and merged into the ordered list
  // when it ends (also when it ends by a failure).
  class Batch {
   public:
    explicit Batch(KeyedList& list) : list_(list) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() {
      index_ = {};  // freed first: the merge is when the list needs most memory
      list_.MergeSorted(pending_);
    }

    // The object filed under `tag`, made by `make(key)` when the tag is new.
    template <class Make>
    T& FindOrAdd(std::string_view tag, Make make) {
      KeyRef key = list_.MakeKey(tag);
      if (const auto i = list_.Find(*key)) {
        Entry& entry = list_[*i];
        if (!entry.object) entry.object = make(*entry.key);
        return *entry.object;
      }
      // The index views the sort key held by the pending entry's key, which
      // stays in place while the batch lasts.
      const auto [it, inserted] = index_.try_emplace(key->sort_key, pending_.size());
      if (inserted) {
        try {
          // Room for the merge now, so that ending the batch cannot fail.
          const std::size_t needed = list_.entries_.size() + pending_.size() + 1;
          if (list_.entries_.capacity() < needed) {
            list_.entries_.reserve(std::max(needed, 2 * list_.entries_.capacity()));
          }
          std::unique_ptr<T> object = make(*key);
          pending_.push_back(Entry{std::move(key), std::move(object)});
        } catch (...) {
          index_.erase(it);
          throw;
        }
      }
      return *pending_[it->second].object;
    }

   private:
    KeyedList& list_;
    std::deque<Entry> pending_;  // grows without moving its entries or doubling its room
    std::unordered_map<std::string_view, std::size_t> index_;  // sort key -> place in pending_
  };

  void Reserve(std::size_t count) { entries_.reserve(count); }
  std::size_t Count() const { return entries_.size(); }
  Entry& operator[](std::size_t index) { return entries_[index]; }
  const Entry& operator[](std::size_t index) const { return entries_[index]; }
  const Collator& collator() const { return *collator_; }

 private:
  auto LowerBound(const Key& key) const {
    return std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [](const Entry& entry, const Key& k) { return entry.key->sort_key < k.sort_key; });
  }

  // Merges entries whose keys are distinct and absent from the list. Room for
  // them is there already unless the list is empty.
  // Takes the entries of `added`, whose room the list has already reserved:
  // nothing here allocates but the merge's buffer, which it can do without.
  void MergeSorted(std::deque<Entry>& added) noexcept {
    if (added.empty()) return;
    const auto by_key = [](const Entry& a, const Entry& b) {
      return a.key->sort_key < b.key->sort_key;
    };
    std::sort(added.begin(), added.end(), by_key);
    if (entries_.empty()) {
      for (Entry& entry : added) {
        entries_.push_back(std::move(entry));
        entry.object = Holder{};
      }
      added.clear();
      return;
    }
    const auto middle = static_cast<std::ptrdiff_t>(entries_.size());
    entries_.insert(entries_.end(), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    added.clear();
    // Merging without a buffer: the list may be large and room for a copy is not kept.
    std::inplace_merge(entries_.begin(), entries_.begin() + middle, entries_.end(), by_key);
  }

  const Collator* collator_;
  std::vector<Entry> entries_;
};

}  // namespace krx
