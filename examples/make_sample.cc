// Writes the sample catalog: a few dozen movies in format 4.1, with pictures,
// custom fields, line breaks and separators inside values.
//
//   make_sample examples/sample.krx
#include <cstdio>
#include <string>
#include <vector>

#include "catalog_builder.h"

using krx::Field;
using krx::fixture::CatalogBuilder;
using krx::fixture::DefinitionRecord;
using krx::fixture::MovieRecord;

namespace {

struct Film {
  const char* title;
  const char* translated;
  const char* director;
  const char* country;
  const char* category;
  int year;
  int minutes;
};

constexpr Film kFilms[] = {
    {"The Lighthouse Keeper", "Le Gardien du phare", "Ines Marlow", "France", "Drama", 1998, 104},
    {"Night Train to Orvak", "", "Tomas Berglund", "Sweden", "Thriller", 2004, 97},
    {"A Quiet Harbour", "Ein stiller Hafen", "Greta Vohl", "Germany", "Drama", 1987, 121},
    {"Copper Sky", "", "Dale Ambrose", "USA", "Western", 1962, 88},
    {"Paper Moons; Glass Suns", "", "Yui Tanaka", "Japan", "Animation", 2011, 95},
    {"The Cartographer", "El cart\xf3grafo", "Luis Ortega", "Spain", "Adventure", 1979, 132},
    {"Seven Winters", "", "Anna Koval", "Poland", "Drama", 2016, 110},
    {"Static", "", "Rob Finch", "UK", "Science fiction", 1995, 101},
    {"Bright Fields", "Champs lumineux", "Claire Dufour", "Belgium", "Comedy", 2008, 93},
    {"Under the Viaduct", "", "Marco Sella", "Italy", "Crime", 1973, 115},
    {"Long Division", "", "Priya Nair", "India", "Drama", 2019, 127},
    {"Saltwater", "", "Finn O'Rourke", "Ireland", "Documentary", 2001, 79},
    {"The Last Ferry", "Die letzte F\xe4hre", "Jonas Keller", "Austria", "Drama", 1990, 108},
    {"Orbit of Dust", "", "Lena Brandt", "Germany", "Science fiction", 2021, 139},
    {"Small Hours", "", "Sam Whitlock", "Canada", "Thriller", 1999, 92},
    {"Harvest Song", "", "Mei Lin", "China", "Musical", 1984, 118},
    {"Wolves at the Gate", "", "Erik Dahl", "Norway", "Action", 2013, 106},
    {"Glass House", "", "Nora Feld", "Denmark", "Horror", 2006, 89},
    {"Blue Hour", "L'Heure bleue", "Paul Renaud", "France", "Romance", 1966, 99},
    {"Iron Lanterns", "", "Kofi Mensah", "Ghana", "Drama", 2018, 112},
    {"The Tide Clock", "", "Hana Novak", "Czechia", "Fantasy", 2009, 103},
    {"Winter Garden", "", "Olga Petrova", "Russia", "Drama", 1977, 141},
    {"Parallel Lines", "", "Ada Quinn", "USA", "Comedy", 2015, 94},
    {"Echoes | Reprise", "", "Ravi Shah", "UK", "Music", 2003, 86},
    {"Red Desert Road", "", "Jack Mercer", "Australia", "Road movie", 1994, 109},
    {"The Clockmaker's Daughter", "", "Elena Ruiz", "Mexico", "Family", 2010, 100},
    {"Northern Lights", "Nordlys", "Ingrid Solberg", "Norway", "Documentary", 2020, 84},
    {"Silent Partner", "", "Victor Hale", "USA", "Crime", 1981, 113},
    {"Shore Leave", "", "Bill Carver", "USA", "Comedy", 1956, 82},
    {"Fifth Season", "", "Aiko Mori", "Japan", "Drama", 2022, 124},
};

// A small stand-in for picture bytes: the converter keeps them but never shows them.
std::string PictureBytes(std::size_t size, unsigned seed) {
  std::string bytes = "\xff\xd8\xff\xe0";
  for (std::size_t i = bytes.size(); i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(seed >> 16));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT.krx\n");
    return 2;
  }

  DefinitionRecord seen;
  seen.tag = "Seen";
  seen.type_name = "ftBoolean";
  seen.default_value = "False";
  DefinitionRecord bought;
  bought.tag = "Bought";
  bought.type_name = "ftDate";
  bought.default_value = "Today";
  DefinitionRecord format;
  format.tag = "Format";
  format.type_name = "ftList";
  format.list_values = {"DVD", "Blu-ray", "VHS", "File"};
  format.separator_slot = {';', 0, 0, 0};
  DefinitionRecord price;
  price.tag = "Price";
  price.type_name = "ftReal";

  CatalogBuilder catalog(41);
  catalog.Properties("Home collection", "Living room shelf", "", "");
  // Value texts follow in tag order: Bought, Format, Price, Seen.
  catalog.Definitions({seen, bought, format, price});

  int number = 1;
  for (const Film& film : kFilms) {
    const unsigned i = static_cast<unsigned>(number);
    MovieRecord m;
    m.number = number++;
    m.date = 36000 + static_cast<int>(i) * 97;  // added to the catalog in 1998 and after
    m.rating = static_cast<int>(40 + (i * 17) % 61);
    m.year = film.year;
    m.length = film.minutes;
    m.video_bitrate = i % 4 == 0 ? -1 : 1500 + static_cast<int>(i) * 20;
    m.audio_bitrate = i % 5 == 0 ? -1 : 192;
    m.disks = i % 7 == 0 ? 2 : 1;
    m.color_tag = static_cast<int>(i % 13);
    m.checked = i % 3 != 0;
    m.Text(Field::MediaLabel, "Shelf " + std::to_string(1 + i / 10) + "-" + std::to_string(i % 10))
        .Text(Field::MediaType, i % 2 ? "DVD" : "Blu-ray")
        .Text(Field::Source, i % 3 ? "Bought" : "Gift")
        .Text(Field::Borrower, i % 6 == 0 ? "Marta" : "")
        .Text(Field::OriginalTitle, film.title)
        .Text(Field::TranslatedTitle, film.translated)
        .Text(Field::Director, film.director)
        .Text(Field::Country, film.country)
        .Text(Field::Category, film.category)
        .Text(Field::Actors, "Lead " + std::to_string(i) + ", Support " + std::to_string(i + 1))
        .Text(Field::Description,
              std::string(film.title) + ": a story told in two parts.\r\nPart one; then part two.")
        .Text(Field::Comments, i % 4 == 0 ? "Lent twice\r\nReturned with a scratch" : "")
        .Text(Field::VideoFormat, "MPEG-2")
        .Text(Field::AudioFormat, "AC3")
        .Text(Field::Resolution, "720x576")
        .Text(Field::Framerate, "25")
        .Text(Field::Languages, "English; French")
        .Text(Field::Subtitles, i % 2 ? "English" : "")
        .Text(Field::Size, std::to_string(4000 + i * 13) + " MB");
    if (i % 3 == 0) {
      m.picture_name = "cover" + std::to_string(i) + ".jpg";
      m.picture = PictureBytes(2000 + i * 50, i);
    }
    m.custom_values = {i % 2 ? "3/14/05" : "", std::string(i % 2 ? "DVD" : "Blu-ray"),
                       std::to_string(5 + i % 20) + ".99", i % 3 ? "True" : "False"};
    catalog.Movie(m);
  }
  catalog.WriteTo(argv[1]);
  return 0;
}
