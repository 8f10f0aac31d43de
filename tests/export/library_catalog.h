// A catalog of hostile titles for the library format, in Windows-1252: what
// a path must not be ("..", "/", a drive, a device), what Windows refuses in a
// name, a title of 300 characters with two-byte letters in UTF-8, titles
// that differ only in case, none at all. Each movie has a cover.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalog_builder.h"

namespace krx::fixture {

// The titles (Windows-1252) and years (-1: none), in the catalog's order.
inline std::vector<std::pair<std::string, std::int32_t>> HostileLibraryTitles() {
  std::string long_title;
  while (long_title.size() < 300) long_title += "Caf\xe9 ";  // each é two bytes in UTF-8
  return {
      {"..", 2000},
      {"/", 2000},
      {"../../escape", -1},
      {"C:\\Windows\\win.ini", 2000},
      {"C:", -1},
      {"AC/DC: \"Live\" <at> & more", 1991},
      {long_title, 2001},
      {long_title + "x", 2001},
      {"", 2000},
      {"", 2000},
      {"CON", -1},
      {"nul.txt", 2000},
      {"Twin", 2000},
      {"Twin", 2000},
      {"TWIN", 2000},
      {"\xc9t\xe9", 2000},  // Été
      {"\xe9t\xe9", 2000},  // été
      {"Ends in dots...", 2000},
      {"  blanks  ", 2000},
      {".hidden", 2000},
      {"tab\tand\x01"
       "control",
       2000},
      {"what? * | >", 2000},
  };
}

// The catalog of those titles (format 4.1, no custom fields), each movie with
// a small PNG as its cover, stored under a name that tries to leave the folder.
inline CatalogBuilder HostileLibraryCatalog() {
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  for (const auto& [title, year] : HostileLibraryTitles()) {
    MovieRecord movie;
    movie.rating = -1;
    movie.year = year;
    movie.length = -1;
    movie.Text(Field::OriginalTitle, title);
    movie.picture_name = "../../x.png";
    movie.picture = "\x89PNG\r\n\x1a\n a cover";
    builder.Movie(movie);
  }
  return builder;
}

}  // namespace krx::fixture
