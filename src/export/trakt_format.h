// The trakt format: a CSV in the layout of Trakt's importer, UTF-8,
// comma-separated, CR LF line ends (no value needs quotes):
//
//   imdb_id,tmdb_id,type[,watched_at],rating
//
//   imdb_id     the IMDb ID, as the letterboxd format finds it (MovieIdFinder)
//   tmdb_id     the TMDb ID, likewise
//   type        movie
//   watched_at  with --watched-date FIELD: that day at 12:00 UTC, as ISO 8601
//               ("2005-03-14T12:00:00Z"), which is the same day in every time
//               zone from UTC-12 to UTC+11; empty where the field is
//   rating      Rating10: the rating rounded to a whole 1 to 10; empty when
//               not set or not above 0
//
// The importer matches a movie by an ID alone: a movie without either is
// left out, and counted.
#pragma once

#include <array>
#include <memory>

#include "export/format.h"
#include "export/letterboxd_format.h"

namespace krx {

std::unique_ptr<FormatRenderer> MakeTraktRenderer(const FormatSettings& settings);

inline constexpr std::array<const FormatOption*, 1> kTraktOptions{&kWatchedDateOption};

}  // namespace krx
