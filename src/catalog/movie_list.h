// The catalog: its properties, its custom field registry and its movies in
// file order, and the loading of a catalog file. Used by krx2csv
// (src/converter/run.cc, csv_export.cc), which loads the whole catalog, and by
// krxexport (src/export/run.cc), which takes only its properties and registry
// and reads the movies one at a time through the catalog reader.
//
// Usage:
//   auto catalog = std::make_unique<TMovieList>(locale);
//   catalog->LoadFromFile("catalog.krx", /*header_only=*/false);  // throws krx::Error
//   for (std::size_t i = 0; i < catalog->Count(); ++i) catalog->GetItem(i)->GetFieldValue(8);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalog/catalog_reader.h"
#include "catalog/custom_fields.h"
#include "catalog/interfaces.h"
#include "catalog/movie.h"
#include "platform/byte_source.h"
#include "platform/locale.h"
#include "platform/stream.h"

namespace krx {

// Movie list access by index.
class IMovieList {
 public:
  virtual TMovie* Add() = 0;
  virtual TMovie* GetItem(std::int64_t index) const = 0;

 protected:
  ~IMovieList() = default;
};

class TMovieList final : public TInterfacedObjectList<TMovie>, public IMovieList {
 public:
  explicit TMovieList(const Locale& locale);
  // Destroys the properties, then the registry, then releases the movies from
  // the last to the first.
  ~TMovieList() override;

  // Opens, identifies and loads a catalog file. Every failure is raised as one
  // krx::Error whose message begins "Unable to load file "<file_name>": ".
  void LoadFromFile(const std::string& file_name, bool header_only);
  // What LoadFromFile does once the file is open: identify the header, clear
  // the movies, load. Failures are raised unwrapped.
  void LoadFromSource(ByteSource& source, bool header_only);
  // Reads the blocks from byte 65 on. A movie record that fails ends the movie
  // list with the movies before it; any other failure is raised.
  void LoadFromStream(Stream& stream, int version, bool header_only);

  // A new, empty movie linked to the registry, appended to the list.
  TMovie* Add() override;
  std::size_t Count() const { return ItemCount(); }
  // The movie at `index`; fails with "List index out of bounds (<index>)".
  TMovie* GetItem(std::int64_t index) const override;

  TMovieProperties& Properties() { return *properties_; }
  TCustomFieldsProperties& CustomFieldsProperties() { return *custom_fields_properties_; }
  // Set by the last load when its movie records ended in unreadable bytes.
  const std::optional<DamagedTail>& damaged_tail() const { return damaged_tail_; }

 private:
  // The catalog as a handler of the reader: it keeps every movie, pictures included.
  class MovieKeeper final : public CatalogHandler {
   public:
    explicit MovieKeeper(TMovieList& list) : list_(list) {}
    bool WantsPictureData() const override { return true; }
    bool WantsCustomValues() const override { return true; }
    void HandleCatalog(const CatalogInfo&) override {}
    void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace&) override;
    void HandleEnd(const std::optional<DamagedTail>& damaged_tail) override;

   private:
    TMovieList& list_;
  };

  std::unique_ptr<TMovieProperties> properties_;
  std::unique_ptr<TCustomFieldsProperties> custom_fields_properties_;
  std::optional<DamagedTail> damaged_tail_;
  MovieKeeper keeper_{*this};
};

}  // namespace krx
