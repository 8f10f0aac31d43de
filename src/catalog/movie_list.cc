#include "catalog/movie_list.h"

#include <array>

#include "catalog/format.h"
#include "platform/byte_source.h"
#include "platform/error.h"

namespace krx {

void TMovieProperties::Reset() {
  Encoding = "iso-8859-1";
  CatalogTextA.clear();
  CatalogTextB.clear();
  CatalogTextC.clear();
  CatalogTextD.clear();
}

TMovieList::TMovieList(const Locale& locale)
    : properties_(std::make_unique<TMovieProperties>()),
      custom_fields_properties_(std::make_unique<TCustomFieldsProperties>(locale)) {
  custom_fields_properties_->Owner = this;
}

TMovieList::~TMovieList() {
  properties_.reset();
  custom_fields_properties_.reset();
  Clear();
}

void TMovieList::LoadFromFile(const std::string& file_name, bool header_only) {
  const auto fail = [&](std::string_view message) {
    return Error("Unable to load file \"" + file_name + "\": " + std::string(message));
  };
  try {
    const std::unique_ptr<FileSource> file = FileSource::Open(file_name);
    LoadFromSource(*file, header_only);
  } catch (const std::bad_alloc&) {
    throw fail("Out of memory");
  } catch (const std::exception& failure) {
    throw fail(failure.what());
  }
}

void TMovieList::LoadFromSource(ByteSource& source, bool header_only) {
  Stream stream(source);
  std::array<char, kHeaderSize> header{};
  std::string_view identification(header.data(), stream.Read(header));
  identification = identification.substr(0, identification.find('\0'));
  const int version = IdentifyFormatVersion(identification);
  Clear();
  damaged_tail_.reset();
  if (version == 0) throw Error("Cannot identify file type from header");
  LoadFromStream(stream, version, header_only);
}

void TMovieList::LoadFromStream(Stream& stream, int version, bool header_only) {
  const FormatFacts format = FormatFacts::For(version);
  stream.Seek(kHeaderSize);
  TMovieProperties& properties = *properties_;
  properties.CatalogTextA = stream.ReadString();
  properties.CatalogTextB = stream.ReadString();
  if (format.has_discarded_catalog_text) stream.ReadString();
  properties.CatalogTextC = stream.ReadString();
  properties.CatalogTextD = stream.ReadString();
  if (format.has_custom_fields) custom_fields_properties_->LoadFromStream(stream, version);
  if (header_only) return;

  while (stream.Position() < stream.Size()) {
    const std::uint64_t record_start = stream.Position();
    try {
      auto movie = std::make_unique<TMovie>(*custom_fields_properties_);
      movie->LoadFromStream(stream, version, /*custom_values=*/true);
      TInterfacedObjectList::Add(Ref<TMovie>::Adopt(std::move(movie)));
    } catch (...) {
      // A record that cannot be read ends the movie list; the movies before it stay.
      damaged_tail_ = DamagedTail{record_start, stream.Size() - record_start};
      break;
    }
  }
}

TMovie* TMovieList::Add() {
  auto movie = Ref<TMovie>::Adopt(std::make_unique<TMovie>(*custom_fields_properties_));
  TMovie* added = movie.get();
  TInterfacedObjectList::Add(std::move(movie));
  return added;
}

TMovie* TMovieList::GetItem(std::int64_t index) const {
  if (index < 0 || static_cast<std::uint64_t>(index) >= Count()) {
    throw Error("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Item(static_cast<std::size_t>(index));
}

}  // namespace krx
