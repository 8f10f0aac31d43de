// The one reader of catalog files: it reads the header, the catalog texts and
// the custom field definitions, then each movie record, and hands what it
// reads to a handler as it goes. It keeps nothing itself; a handler decides
// what to keep (TMovieList keeps every movie, the CSV export writes each row
// and keeps none).
//
// Usage:
//   class Counter : public krx::CatalogHandler { ... };
//   TMovieProperties properties;
//   TCustomFieldsProperties registry(locale);
//   Counter counter;
//   krx::ReadCatalogFile("catalog.krx", {properties, registry}, counter);
//
// Failures of reading are raised as krx::Error; failures raised by the
// handler reach the caller unchanged and are never taken for a damaged file.
// A movie record that cannot be read ends the movie records: the handler
// learns where in HandleEnd.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalog/custom_fields.h"
#include "catalog/movie.h"
#include "platform/byte_source.h"
#include "platform/stream.h"

namespace krx {

// The catalog's own texts.
//
// Catalog properties block (at byte 65):
//   string CatalogTextA
//   string CatalogTextB
//   string (read and thrown away)      3.1 and 3.3 only
//   string CatalogTextC
//   string CatalogTextD
struct TMovieProperties {
  TMovieProperties() { Reset(); }
  void Reset();

  std::string Encoding;
  std::string CatalogTextA;
  std::string CatalogTextB;
  std::string CatalogTextC;
  std::string CatalogTextD;
};

// Where the movie records stopped being readable, when they did.
struct DamagedTail {
  std::uint64_t offset;  // where the unreadable record begins
  std::uint64_t size;    // bytes from there to the end of the file
};

// What the reader knows of a catalog before its first movie.
struct CatalogInfo {
  int version;
  const TMovieProperties& properties;
  const TCustomFieldsProperties& registry;
  std::optional<std::uint64_t> size;  // the file's size; unknown for a pipe
  // The most movie records the rest of the file could hold; unknown for a pipe.
  std::optional<std::uint64_t> max_movies;
};

// Where one movie record lies in the file.
struct MovieRecordPlace {
  std::uint64_t begin;
  std::uint64_t end;  // the first byte after the record
};

class CatalogHandler {
 public:
  virtual ~CatalogHandler() = default;

  // Whether movies should carry their picture bytes. When not, the bytes are
  // passed over (still checked against what the file holds) and PictureData
  // stays absent; PictureSize tells their number either way.
  virtual bool WantsPictureData() const = 0;
  // Whether movies should carry their custom values. When not, the value texts
  // are passed over unread (still checked against what the file holds) and
  // CustomFields stays empty.
  virtual bool WantsCustomValues() const = 0;
  // Whether the custom values, when wanted, should be left as the texts the
  // record stores (TCustomFields::StoredText) rather than normalised by
  // their definitions into the values' list. Reading stays cheap; the handler
  // types them where it likes.
  virtual bool WantsStoredCustomTexts() const { return false; }
  // Once, after the catalog texts and the definitions, before any movie.
  virtual void HandleCatalog(const CatalogInfo& catalog) = 0;
  // Each movie, in file order. The handler may take the movie (move it out);
  // one left in place is reused for the next record.
  virtual void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) = 0;
  // Once, after the last movie: where unreadable records began, if they did.
  virtual void HandleEnd(const std::optional<DamagedTail>& damaged_tail) = 0;
};

// The pieces of a catalog that loading fills: its texts and its registry.
struct CatalogParts {
  TMovieProperties& properties;
  TCustomFieldsProperties& registry;
};

// Reads the 65-byte header from the start of `stream` and returns the format
// version it names exactly, or 0.
int ReadFormatVersion(Stream& stream);

// Whether `path` names a regular file whose first bytes are a catalog's
// header; a file that cannot be opened or read is taken for none.
bool IsCatalogFile(const std::string& path);

// Reads the blocks from byte 65 on for format `version`: the catalog texts and
// (4.0, 4.1) the definitions into `parts`, then, unless `header_only`, each
// movie record. Failures of the texts and definitions are raised.
void ReadCatalogBlocks(Stream& stream, int version, CatalogParts parts, CatalogHandler& handler,
                       bool header_only = false);

// Identifies the header, then reads the blocks. Fails with "Cannot identify
// file type from header" when no format version is named.
void ReadCatalog(ByteSource& source, CatalogParts parts, CatalogHandler& handler,
                 bool header_only = false);

// Opens the file and reads it. Every failure of opening or reading is raised
// as one krx::Error whose message begins "Unable to load file "<file_name>": ";
// failures of the handler are raised as they are.
void ReadCatalogFile(const std::string& file_name, CatalogParts parts, CatalogHandler& handler,
                     bool header_only = false);

// As ReadCatalogFile, from a source already open that messages call
// `file_name`. A failure that a read error of the system caused has the
// detail "cannot read "<file_name>": <the system's description>".
void ReadCatalogSource(ByteSource& source, const std::string& file_name, CatalogParts parts,
                       CatalogHandler& handler, bool header_only = false);

}  // namespace krx
