// The letterboxd format: a CSV in the layout that Letterboxd's importer reads,
// UTF-8, comma-separated, every field quoted, CR LF line ends; inside a value
// a double quote and a backslash each get a backslash before them, as that
// importer's reader takes them (a quote is not doubled):
//
//   Title,Year,Directors,Rating10,imdbID,tmdbID[,WatchedDate][,Tags]
//
//   Title        OriginalTitle, or TranslatedTitle where it is empty
//   Year         a year of four digits, else empty
//   Directors    Director
//   Rating10     the rating rounded to a whole 1 to 10 (half up); empty when
//                the rating is not set or not above 0
//   imdbID       the first IMDb ID (FindImdbId) in the URL field, else in the
//                URL, then the text custom fields, in order
//   tmdbID       likewise, the number after "themoviedb.org/movie/"
//   WatchedDate  with --watched-date FIELD: that date field's yyyy-mm-dd
//   Tags         with --tags FIELD: that field's value as text
//
// A movie with neither a title nor an ID is left out, and counted. Tags
// without a WatchedDate column are warned of: the importer drops them. The
// importer takes files of at most kLetterboxdFileLimit bytes; the format's
// row has the output written in parts of that size (OutputParts).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/format.h"
#include "export/table_columns.h"

namespace krx {

inline constexpr std::uint64_t kLetterboxdFileLimit = 1'000'000;

std::unique_ptr<FormatRenderer> MakeLetterboxdRenderer(const FormatSettings& settings);

// Writes `text` as one field in quotes, a backslash before each inner quote
// and backslash: "Say \"Hi\"".
void WriteBackslashQuotedField(Writer& out, std::string_view text);

// The IMDb and TMDb IDs that `text` holds first, if any, the one rule for
// every format that writes them. IMDb: "tt" (in either case, written in lower
// case) and 7 to 10 digits, a token of its own: neither touches a letter,
// digit, "-" or "_" ("tt0111161"). TMDb: 1 to 9 digits without a leading 0
// after "themoviedb.org/movie/", a slug after a "-" allowed ("550").
std::optional<std::string> FindImdbId(std::string_view text);
std::optional<std::string> FindTmdbId(std::string_view text);

// A movie's IMDb and TMDb IDs, each the first found in the URL field, else
// in the URL custom fields, then the text custom fields, in order: the rule
// of every format that names a movie by its IDs.
struct MovieIds {
  std::optional<std::string> imdb;
  std::optional<std::string> tmdb;
};
class MovieIdFinder {
 public:
  // Takes the places of the fields the IDs are looked for in.
  void Prepare(const ExportCatalog& catalog);
  MovieIds Find(const ExportMovie& movie) const;

 private:
  using IdSearch = std::optional<std::string> (*)(std::string_view text);
  std::optional<std::string> First(const ExportMovie& movie, IdSearch find) const;
  std::size_t url_ = 0;
  std::vector<std::size_t> id_fields_;  // the URL custom fields, then the text ones
};

// A rating's tenths of a point rounded half up to a whole 1 to 10; none for
// one not set or not above 0.
std::optional<int> Rating10(const ExportValue& rating);

// The column that --watched-date names, checked to be a date field; none
// without the option.
std::optional<TableColumn> WatchedDateColumn(const ExportCatalog& catalog,
                                             const FormatSettings& settings);

std::string TakeWatchedDate(std::string_view value, FormatSettings& settings);
std::string TakeTags(std::string_view value, FormatSettings& settings);

inline constexpr FormatOption kWatchedDateOption{
    "--watched-date", "FIELD", "the day watched (WatchedDate, watched_at) from this date field",
    TakeWatchedDate};
inline constexpr FormatOption kTagsOption{"--tags", "FIELD", "the Tags column from this field",
                                          TakeTags};
inline constexpr std::array<const FormatOption*, 2> kLetterboxdOptions{&kWatchedDateOption,
                                                                       &kTagsOption};

}  // namespace krx
