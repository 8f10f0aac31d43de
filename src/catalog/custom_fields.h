// Custom fields: the catalog's registry of definitions and each movie's values.
// Used by the catalog (movie_list.h, movie.h) and by krxexport's catalog
// record, typer and summary (src/export/catalog_record.cc, movie_typer.cc,
// info.cc); krx2csv writes only the standard fields.
//
// Usage:
//   TCustomFieldsProperties registry(locale);
//   registry.LoadFromStream(stream, 41);        // the definitions block
//   TCustomFields values(registry);
//   values.LoadFromStream(stream);              // one movie's value texts
//   const std::string* genre = values.GetFieldValue("Genre");
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/compact_text.h"
#include "catalog/field_value.h"
#include "platform/locale.h"
#include "platform/stream.h"

namespace krx {

class TMovieList;

// A boxed value of a custom field.
struct TString {
  explicit TString(std::string value) : Value(std::move(value)) {}
  std::string Value;
};

// One custom field definition.
//
// Stored definition (after its tag), in order; "41" items only in version 4.1:
//   string  Name
//   string  ExtraTextA                          41
//   string  type name -> FieldType (TextToFieldType)
//   string  default value -> DefaultValue (ConvertFieldValue, "Today" allowed)
//   string  ExtraTextB                          41
//   byte    OptionA
//   4 bytes separator slot: first byte SeparatorChar, three skipped   41
//   byte    OptionB                             41
//   byte    OptionC                             41
//   byte    OptionD
//   string  ExtraTextC
//   int32   list value count                    ftList only
//   string  list values, count times            ftList only
//   4 bytes ListOption1..4                      41, ftList only
class TCustomFieldProperties {
 public:
  explicit TCustomFieldProperties(std::string_view tag);

  // Every field to its default; Tag and CreationMark are kept.
  void Reset();
  // Reads one stored definition over the current values (nothing is reset, list
  // values are appended). Fails with "Stream read error" when the stream ends.
  void LoadFromStream(Stream& stream, int version, const Locale& locale);

  // The texts first and the bytes last, so that a definition, of which a
  // catalog may hold a million, takes no room for padding.
  CompactText Tag;
  CompactText CreationMark;
  CompactText Name;
  CompactText ExtraTextA;
  CompactText DefaultValue;
  CompactText ExtraTextB;
  CompactText ExtraTextC;
  CompactText ExtraTextD;
  CompactList ListValues;
  krx::FieldType FieldType = ftString;
  std::uint8_t ListOption1 = 0;
  std::uint8_t ListOption2 = 0;
  std::uint8_t ListOption3 = 0;
  std::uint8_t ListOption4 = 0;
  std::uint8_t OptionA = 0;
  char SeparatorChar = ',';
  std::uint8_t OptionB = 0;
  std::uint8_t OptionC = 0;
  std::uint8_t OptionD = 0;
};

// The catalog's custom field definitions, sorted by tag (case ignored).
//
// Definitions block:
//   string  DefinitionsTextA
//   string  DefinitionsTextB
//   int32   definition count (0 or less: none)
//   count times: string tag, then one stored definition
//
// The definitions lie in chunks in the order they were added, where they
// never move; the key order is a list of their places. Lookups compare tags
// with the collator; only loading a block, which adds many tags at once, makes
// their sort keys, and frees them when the block is read.
class TCustomFieldsProperties {
 public:
  explicit TCustomFieldsProperties(const Locale& locale);
  TCustomFieldsProperties(const TCustomFieldsProperties&) = delete;
  TCustomFieldsProperties& operator=(const TCustomFieldsProperties&) = delete;

  // The definition filed under `tag`, or null.
  TCustomFieldProperties* GetField(std::string_view tag);
  // The definition filed under `tag`, made with its defaults when missing.
  TCustomFieldProperties& AddField(std::string_view tag);
  // Reads a definitions block, adding to what the registry holds: a tag it
  // holds already is read over. Definitions read before a failure stay.
  void LoadFromStream(Stream& stream, int version);
  // Frees every definition.
  void Clear() {
    order_.clear();
    store_.clear();
  }

  std::size_t Count() const { return order_.size(); }
  std::string_view Tag(std::size_t index) const { return Field(index).Tag; }
  TCustomFieldProperties& Field(std::size_t index) { return store_[order_[index]]; }
  const TCustomFieldProperties& Field(std::size_t index) const { return store_[order_[index]]; }
  const Locale& locale() const { return *locale_; }
  // Asks the processor for the definition at `index` ahead of its use, and
  // for its tag's and name's bytes: the definitions lie in the order they
  // were added, so a pass in key order over a shuffled registry would wait
  // for memory at each one. Called for the definition some places ahead
  // (Prefetch) and for a nearer one already fetched (PrefetchTexts).
  void Prefetch(std::size_t index) const {
    if (index < order_.size()) __builtin_prefetch(&store_[order_[index]]);
  }
  void PrefetchTexts(std::size_t index) const {
    if (index >= order_.size()) return;
    const TCustomFieldProperties& field = store_[order_[index]];
    __builtin_prefetch(field.Tag.data());
    __builtin_prefetch(field.Name.data());
  }

  TMovieList* Owner = nullptr;
  std::string DefinitionsTextA;
  std::string DefinitionsTextB;
  std::string DefinitionsTextC;

 private:
  class Batch;

  // Definitions in chunks of room made once: adding one moves none, and a
  // chunk holds many, so that a definition takes no more than its size.
  class Store {
   public:
    std::size_t size() const { return size_; }
    TCustomFieldProperties& operator[](std::size_t place) {
      return chunks_[place / kChunk][place % kChunk];
    }
    const TCustomFieldProperties& operator[](std::size_t place) const {
      return chunks_[place / kChunk][place % kChunk];
    }
    TCustomFieldProperties& back() { return (*this)[size_ - 1]; }
    TCustomFieldProperties& emplace_back(std::string_view tag) {
      if (size_ == chunks_.size() * kChunk) {
        std::vector<TCustomFieldProperties> chunk;
        chunk.reserve(kChunk);
        chunks_.push_back(std::move(chunk));
      }
      TCustomFieldProperties& field = chunks_.back().emplace_back(tag);
      ++size_;
      return field;
    }
    void clear() {
      chunks_.clear();
      size_ = 0;
    }

   private:
    static constexpr std::size_t kChunk = 1024;
    std::vector<std::vector<TCustomFieldProperties>> chunks_;
    std::size_t size_ = 0;
  };

  // The place in the key order where `tag` is or would go.
  std::size_t LowerBound(std::string_view tag) const;
  bool IsAt(std::size_t index, std::string_view tag) const;

  const Locale* locale_;
  Store store_;                       // in the order added
  std::vector<std::uint32_t> order_;  // places in store_, in key order
};

// One movie's custom field values, sorted by tag; only non-empty normalised
// values have an entry. Each entry refers to the registry's definition of its
// tag and keeps a spelling of its own only where it differs: the values are
// read while the registry lives (its destruction leaves them alone).
class TCustomFields {
 public:
  explicit TCustomFields(TCustomFieldsProperties& registry);
  TCustomFields(const TCustomFields&) = delete;
  TCustomFields& operator=(const TCustomFields&) = delete;

  // Stores the value normalised by the tag's definition (a missing definition
  // is added as ftString); an empty result removes the tag's entry.
  void SetFieldValue(std::string_view tag, std::string_view value);
  void DeleteFieldValue(std::string_view tag);
  // Replaces the values by one value text per registry entry, in registry order.
  void LoadFromStream(Stream& stream);
  void Clear() {
    values_.clear();
    stored_.clear();
    stored_ends_.clear();
  }

  // The value stored under `tag`, or null.
  const std::string* GetFieldValue(std::string_view tag) const;
  std::size_t Count() const { return values_.size(); }
  std::string_view Tag(std::size_t index) const { return values_[index].Tag(); }
  const std::string& Value(std::size_t index) const { return values_[index].value.Value; }

  // Keeps one value text per registry entry as stored, in registry order,
  // without normalising them; the values' list stays empty.
  void LoadStoredTexts(Stream& stream);
  // The text that the record stored for the registry's definition `index`, as
  // LoadStoredTexts read it; empty otherwise.
  std::string_view StoredText(std::size_t index) const {
    if (index >= stored_ends_.size()) return {};
    const std::size_t begin = index == 0 ? 0 : stored_ends_[index - 1];
    return std::string_view(stored_).substr(begin, stored_ends_[index] - begin);
  }

  TCustomFieldsProperties* FieldsProperties;

 private:
  struct Entry {
    const TCustomFieldProperties* definition;
    bool own_spelling = false;
    CompactText spelling;  // the tag as this list first took it, when own_spelling
    TString value;
    std::string_view Tag() const {
      return own_spelling ? std::string_view(spelling) : std::string_view(definition->Tag);
    }
  };

  // The place of the entry filed under `tag`, or where it would go.
  std::size_t LowerBound(std::string_view tag) const;
  bool IsAt(std::size_t index, std::string_view tag) const;

  const Collator* collator_;
  std::vector<Entry> values_;
  // The stored texts one after another, and where each one ends: one buffer
  // for all of them, kept for the next record.
  std::string stored_;
  std::vector<std::size_t> stored_ends_;
};

}  // namespace krx
