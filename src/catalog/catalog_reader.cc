#include "catalog/catalog_reader.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <new>
#include <string_view>

#include "catalog/format.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace krx {

void TMovieProperties::Reset() {
  Encoding = "iso-8859-1";
  CatalogTextA.clear();
  CatalogTextB.clear();
  CatalogTextC.clear();
  CatalogTextD.clear();
}

namespace {

// Passes the reads on and remembers whether one of them failed (the system's
// read error), on whichever thread it was made.
class FailureNotingSource final : public ByteSource {
 public:
  explicit FailureNotingSource(ByteSource& source) : source_(source) {}
  std::optional<std::uint64_t> Size() const override { return source_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> out) override {
    try {
      return source_.ReadAt(offset, out);
    } catch (...) {
      failed_ = true;
      throw;
    }
  }
  bool failed() const { return failed_; }

 private:
  ByteSource& source_;
  std::atomic<bool> failed_{false};
};

// Runs reading steps, giving their failures the file's name; a failed read
// of `noting`'s (when given) keeps the system's description as the detail.
class LoadGuard {
 public:
  explicit LoadGuard(const std::string& file_name, const FailureNotingSource* noting = nullptr)
      : file_name_(file_name), noting_(noting) {}

  template <class Step>
  void operator()(Step&& step) const {
    try {
      step();
    } catch (const std::bad_alloc&) {
      throw Error(Prefix() + "Out of memory");
    } catch (const std::exception& failure) {
      const bool read_failed = noting_ != nullptr && noting_->failed();
      throw Error(
          Prefix() + failure.what(),
          read_failed ? "cannot read \"" + file_name_ + "\": " + failure.what() : std::string());
    }
  }

 private:
  std::string Prefix() const { return "Unable to load file \"" + file_name_ + "\": "; }

  const std::string& file_name_;
  const FailureNotingSource* noting_;
};

// Reading steps run inside `guard`, which may replace their failures; handler
// calls run outside it, so that their failures pass unchanged.
template <class Guard>
void ReadBlocks(Stream& stream, int version, CatalogParts parts, CatalogHandler& handler,
                bool header_only, Guard&& guard) {
  const FormatFacts format = FormatFacts::For(version);
  guard([&] {
    stream.Seek(kHeaderSize);
    TMovieProperties& properties = parts.properties;
    properties.CatalogTextA = stream.ReadString();
    properties.CatalogTextB = stream.ReadString();
    if (format.has_discarded_catalog_text) stream.ReadString();
    properties.CatalogTextC = stream.ReadString();
    properties.CatalogTextD = stream.ReadString();
    if (format.has_custom_fields) parts.registry.LoadFromStream(stream, version);
  });
  std::optional<std::uint64_t> max_movies;
  if (const auto size = stream.Size()) {
    const std::uint64_t rest = *size > stream.Position() ? *size - stream.Position() : 0;
    max_movies = rest / format.MinimumRecordSize(parts.registry.Count());
  }
  handler.HandleCatalog({version, parts.properties, parts.registry, stream.Size(), max_movies});
  if (header_only) {
    handler.HandleEnd(std::nullopt);
    return;
  }

  const bool picture_data = handler.WantsPictureData();
  const bool custom_values = handler.WantsCustomValues();
  const bool stored_texts = handler.WantsStoredCustomTexts();
  std::optional<DamagedTail> damaged_tail;
  std::unique_ptr<TMovie> movie;
  while (!stream.AtEnd()) {
    const std::uint64_t begin = stream.Position();
    bool damaged = false;
    guard([&] {
      try {
        if (!movie) movie = std::make_unique<TMovie>(parts.registry);
        movie->LoadFromStream(stream, version, custom_values, picture_data, stored_texts);
      } catch (const Error& failure) {
        // A record that the data cannot hold ends the movie records; the movies
        // before it stay. Any other failure (the system's, memory) fails the read.
        if (!failure.damage()) throw;
        damaged = true;
      }
      if (damaged) {
        movie.reset();
        damaged_tail = DamagedTail{begin, stream.Position() - begin + stream.BytesToEnd()};
      }
    });
    if (damaged) break;
    handler.HandleMovie(movie, {begin, stream.Position()});
  }
  movie.reset();
  handler.HandleEnd(damaged_tail);
}

void Unguarded(auto&& step) { step(); }

// The format version the header names; fails when it names none.
int IdentifiedVersion(Stream& stream) {
  const int version = ReadFormatVersion(stream);
  if (version == 0) throw Error("Cannot identify file type from header");
  return version;
}

}  // namespace

int ReadFormatVersion(Stream& stream) {
  std::array<char, kHeaderSize> header{};
  stream.Seek(0);
  std::string_view identification(header.data(), stream.Read(header));
  identification = identification.substr(0, identification.find('\0'));
  return IdentifyFormatVersion(identification);
}

bool IsCatalogFile(const std::string& path) {
  // Anything else may block when opened (a FIFO) or change when read.
  std::error_code error;
  if (!std::filesystem::is_regular_file(FileSystemPath(path), error)) return false;
  try {
    const auto file = FileSource::Open(path);
    Stream stream(*file);
    return ReadFormatVersion(stream) != 0;
  } catch (const Error&) {
    return false;
  }
}

void ReadCatalogBlocks(Stream& stream, int version, CatalogParts parts, CatalogHandler& handler,
                       bool header_only) {
  ReadBlocks(stream, version, parts, handler, header_only, [](auto&& step) { Unguarded(step); });
}

void ReadCatalog(ByteSource& source, CatalogParts parts, CatalogHandler& handler,
                 bool header_only) {
  Stream stream(source);
  const int version = IdentifiedVersion(stream);
  ReadCatalogBlocks(stream, version, parts, handler, header_only);
}

void ReadCatalogFile(const std::string& file_name, CatalogParts parts, CatalogHandler& handler,
                     bool header_only) {
  const LoadGuard guard(file_name);
  std::unique_ptr<FileSource> file;
  std::unique_ptr<Stream> stream;
  int version = 0;
  guard([&] {
    file = FileSource::Open(file_name);
    stream = std::make_unique<Stream>(*file, /*read_ahead=*/true);
    version = IdentifiedVersion(*stream);
  });
  ReadBlocks(*stream, version, parts, handler, header_only, guard);
}

void ReadCatalogSource(ByteSource& source, const std::string& file_name, CatalogParts parts,
                       CatalogHandler& handler, bool header_only) {
  FailureNotingSource noting(source);
  const LoadGuard guard(file_name, &noting);
  std::unique_ptr<Stream> stream;
  int version = 0;
  guard([&] {
    stream = std::make_unique<Stream>(noting, /*read_ahead=*/noting.Size().has_value());
    version = IdentifiedVersion(*stream);
  });
  ReadBlocks(*stream, version, parts, handler, header_only, guard);
}

}  // namespace krx
