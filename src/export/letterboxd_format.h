// The letterboxd format: a CSV in the layout that Letterboxd's importer reads,
// UTF-8, comma-separated, every field quoted, CR LF line ends:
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
// A movie with neither a title nor an ID is left out, and counted.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/format.h"

namespace krx {

std::unique_ptr<FormatRenderer> MakeLetterboxdRenderer(const FormatSettings& settings);

// The IMDb and TMDb IDs that `text` holds first, if any, the one rule for
// every format that writes them. IMDb: "tt" (in either case, written in lower
// case) and 7 to 10 digits, a token of its own: neither touches a letter,
// digit, "-" or "_" ("tt0111161"). TMDb: 1 to 9 digits without a leading 0
// after "themoviedb.org/movie/", a slug after a "-" allowed ("550").
std::optional<std::string> FindImdbId(std::string_view text);
std::optional<std::string> FindTmdbId(std::string_view text);

std::string TakeWatchedDate(std::string_view value, FormatSettings& settings);
std::string TakeTags(std::string_view value, FormatSettings& settings);

inline constexpr FormatOption kWatchedDateOption{
    "--watched-date", "FIELD", "the WatchedDate column from this date field", TakeWatchedDate};
inline constexpr FormatOption kTagsOption{"--tags", "FIELD", "the Tags column from this field",
                                          TakeTags};
inline constexpr std::array<const FormatOption*, 2> kLetterboxdOptions{&kWatchedDateOption,
                                                                       &kTagsOption};

}  // namespace krx
