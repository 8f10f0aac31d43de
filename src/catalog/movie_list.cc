/*
 * Fills a movie list from a catalog given by file name, open source or stream. Each loader hands
 * the list's properties and registry to a reader function together with keeper_, whose callbacks
 * append the movies and, at the end, record any damaged tail. LoadFromFile and LoadFromSource
 * first drop the movies and tail of an earlier load; LoadFromStream itself clears nothing.
 */
#include "catalog/movie_list.h"

#include "catalog/format.h"
#include "platform/byte_source.h"
#include "platform/error.h"

namespace krx {

TMovieList::TMovieList(const Locale& locale)
    : properties_(std::make_unique<TMovieProperties>()),
      custom_fields_properties_(std::make_unique<TCustomFieldsProperties>(locale)) {
  custom_fields_properties_->Owner = this;
}

TMovieList::~TMovieList() {
  // Member destructors alone would destroy the registry before the properties. The movies outlive
  // both, so destroying one must not use the registry.
  properties_.reset();
  custom_fields_properties_.reset();
  Clear();
}

void TMovieList::LoadFromFile(const std::string& file_name, bool header_only) {
  Clear();
  damaged_tail_.reset();
  ReadCatalogFile(file_name, {*properties_, *custom_fields_properties_}, keeper_, header_only);
}

void TMovieList::LoadFromSource(ByteSource& source, bool header_only) {
  Clear();
  damaged_tail_.reset();
  ReadCatalog(source, {*properties_, *custom_fields_properties_}, keeper_, header_only);
}

void TMovieList::LoadFromStream(Stream& stream, int version, bool header_only) {
  ReadCatalogBlocks(stream, version, {*properties_, *custom_fields_properties_}, keeper_,
                    header_only);
}

void TMovieList::MovieKeeper::HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace&) {
  // The base must be named: TMovieList::Add, which takes no argument, hides it.
  list_.TInterfacedObjectList::Add(Ref<TMovie>::Adopt(std::move(movie)));
}

void TMovieList::MovieKeeper::HandleEnd(const std::optional<DamagedTail>& damaged_tail) {
  list_.damaged_tail_ = damaged_tail;
}

TMovie* TMovieList::Add() {
  auto movie = Ref<TMovie>::Adopt(std::make_unique<TMovie>(*custom_fields_properties_));
  TMovie* added = movie.get();
  TInterfacedObjectList::Add(std::move(movie));
  return added;
}

TMovie* TMovieList::GetItem(std::int64_t index) const {
  // With three movies, 0 to 2 pass; -1 and 3 throw.
  if (index < 0 || static_cast<std::uint64_t>(index) >= Count()) {
    throw Error("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Item(static_cast<std::size_t>(index));
}

}  // namespace krx
