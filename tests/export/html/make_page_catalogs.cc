// Writes the catalogs that the page tests open in Chromium, texts in UTF-8:
//
//   make_page_catalogs DIR [MANY]
//
//   DIR/hostile.krx  movies whose texts are markup, script and non-ASCII, with
//                    distinct years, ratings, numbers and dates; some covers, one
//                    of them no image
//   DIR/empty.krx    no movies
//   DIR/many.krx     MANY movies (2,000 unless given), every one with a cover
//   DIR/damaged.krx  hostile.krx cut inside its last record
//   DIR/sorting.krx  titles with leading articles, standard and custom fields
//                    of every kind with some values missing and some the same
//   DIR/print.krx    20,000 movies in three categories, no covers; every 11th
//                    title runs over several lines and ends in its number
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog_builder.h"

using krx::Field;
using krx::fixture::CatalogBuilder;
using krx::fixture::DefinitionRecord;
using krx::fixture::MovieRecord;

namespace {

// A 1x1 GIF.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
    "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

struct Hostile {
  const char* title;
  const char* category;
  const char* shelf;  // the custom list field
  const char* url;
  const char* picture;  // the stored picture name; null for none
};

const Hostile kHostile[] = {
    {"<script>window.__pwned=1</script>", "Drama", "Top", "javascript:window.__pwned=1", "a.gif"},
    {"<img src=x onerror=\"window.__pwned=1\">", "Drama", "Bottom", "https://example.invalid/x",
     "<img onerror=x>.gif"},
    {"Tom & Jerry &amp; \"quotes\" 'single'", "Comedy", "Top", "", "notes.txt"},
    {"</div></script><!--<script>",
     "Com\xc3\xa9"
     "die",
     "Bottom", "", "Am\xc3\xa9lie #1?.gif"},
    {"Am\xc3\xa9lie \xe6\x9d\xb1\xe4\xba\xac",
     "Com\xc3\xa9"
     "die",
     "Top", "", "../up.gif"},
    {"<b>bold</b> <style>*{display:none}</style>", "Drama", "", "", nullptr},
    {"A plain title", "Thriller", "Bottom", "", "plain.gif"},
};

}  // namespace

int main(int argc, char** argv) {
  const int many_movies = argc == 3 ? std::atoi(argv[2]) : 2000;
  if ((argc != 2 && argc != 3) || many_movies < 1 || many_movies > 9999) {
    std::fprintf(stderr, "usage: make_page_catalogs DIR [MANY (1 to 9999)]\n");
    return 2;
  }
  const std::string dir = argv[1];

  DefinitionRecord shelf;
  shelf.tag = "Shelf";
  shelf.name = "Shelf <i>row</i>";
  shelf.type_name = "ftList";
  shelf.list_values = {"Top", "Bottom", "Attic"};
  DefinitionRecord note;
  note.tag = "Note";
  note.type_name = "ftString";
  // Two tags that are one text in UTF-8 (each invalid byte becomes U+FFFD).
  DefinitionRecord twin_a;
  twin_a.tag = "Twin\xfe";
  twin_a.type_name = "ftString";
  DefinitionRecord twin_b;
  twin_b.tag = "Twin\xff";
  twin_b.type_name = "ftString";

  CatalogBuilder hostile(41);
  hostile.Properties("</title><script>window.__pwned=1</script>", "", "", "");
  // Value texts follow in tag order: Note, Shelf, Twin\xfe, Twin\xff.
  hostile.Definitions({shelf, note, twin_a, twin_b});
  int i = 0;
  for (const Hostile& h : kHostile) {
    ++i;
    MovieRecord m;
    m.number = 10 * i;
    m.year = 1950 + 7 * i;
    m.rating = 100 - 9 * i;
    m.date = 40000 + 50 * ((i * 3) % 7);  // in another order than the numbers
    m.length = 90 + i;
    m.Text(Field::OriginalTitle, h.title)
        .Text(Field::Director, std::string("Director <u>") + std::to_string(i) + "</u>")
        .Text(Field::Category, h.category)
        .Text(Field::MediaType, i % 2 ? "DVD" : "Blu-ray")
        .Text(Field::MediaLabel, "Box " + std::to_string(i))
        .Text(Field::Borrower, i == 3 ? "Zo\xc3\xab" : "")
        .Text(Field::URL, h.url)
        .Text(Field::Description, std::string(h.title) + "\r\nsecond line");
    if (h.picture) {
      m.picture_name = h.picture;
      // A text file, which no browser shows as an image.
      m.picture = std::string(h.picture) == "notes.txt" ? "plain text, not a picture" : kGif;
    }
    m.custom_values = {"note-" + std::to_string(i) + "-\xc3\x9f", h.shelf,
                       "twin-a-" + std::to_string(i), "twin-b-" + std::to_string(i)};
    hostile.Movie(m);
  }
  hostile.WriteTo(dir + "/hostile.krx");
  CatalogBuilder damaged(41, hostile.Bytes().substr(0, hostile.Size() - 7));
  damaged.WriteTo(dir + "/damaged.krx");

  CatalogBuilder empty(41);
  empty.Properties("Nothing here", "", "", "");
  empty.Definitions({shelf, note});
  empty.WriteTo(dir + "/empty.krx");

  CatalogBuilder many(41);
  many.Properties("Many", "", "", "");
  many.Definitions({});
  for (int n = 1; n <= many_movies; ++n) {
    MovieRecord m;
    m.number = n;
    m.year = 1900 + n % 120;
    char title[32];
    std::snprintf(title, sizeof title, "Movie %04d", n);
    m.Text(Field::OriginalTitle, title);
    m.picture_name = "c.gif";
    m.picture = kGif;
    many.Movie(m);
  }
  many.WriteTo(dir + "/many.krx");

  // Values missing ("" or -1) and doubled, for the orders and the detail view.
  struct Sorting {
    const char* title;
    int year;            // -1 for none
    int rating;          // in tenths, -1 for none
    const char* seen;    // custom boolean
    const char* discs;   // custom integer
    const char* bought;  // custom date, as the catalog stores it
    const char* tone;    // custom string
  };
  const Sorting kSorting[] = {
      {"The Apple", 1990, 75, "True", "2", "03/14/2005", "warm"},
      {"Banana", -1, 60, "", "", "", ""},
      {"A Cherry", 1990, -1, "True", "10", "01/01/1999", "cold"},
      {"L'Date", 1975, 90, "False", "1", "", "Warm"},
      {"Das Eel", 2010, 60, "", "3", "12/31/2010", ""},
      {"El Fig", -1, -1, "True", "", "02/02/2002", "mild"},
      {"Ant", 1960, 85, "", "-4", "", "cold"},
      {"Het Huis", 2001, 10, "False", "2", "06/15/1980", "zesty"},
  };
  DefinitionRecord seen;
  seen.tag = "Seen";
  seen.type_name = "ftBoolean";
  DefinitionRecord discs;
  discs.tag = "Discs";
  discs.name = "Number of discs";
  discs.type_name = "ftInteger";
  DefinitionRecord bought;
  bought.tag = "Bought";
  bought.type_name = "ftDate";
  DefinitionRecord tone;
  tone.tag = "Tone";
  tone.type_name = "ftString";
  CatalogBuilder sorting(41);
  sorting.Properties("Sorting", "", "", "");
  // Value texts follow in tag order: Bought, Discs, Seen, Tone.
  sorting.Definitions({seen, discs, bought, tone});
  i = 0;
  for (const Sorting& s : kSorting) {
    ++i;
    MovieRecord m;
    m.number = i;
    m.year = s.year;
    m.rating = s.rating;
    m.length = 45 + 30 * i;
    m.color_tag = i % 3;
    m.date = i == 2 ? 0 : 40000 + 100 * i;
    m.Text(Field::OriginalTitle, s.title)
        .Text(Field::Borrower, i % 3 == 0 ? "Ruth" : "")
        .Text(Field::Description, "First line\r\nsecond line\r\n\r\nafter a blank line");
    m.custom_values = {s.bought, s.discs, s.seen, s.tone};
    sorting.Movie(m);
  }
  sorting.WriteTo(dir + "/sorting.krx");

  const char* const kCategories[] = {"Drama", "Comedy", "Horror"};
  CatalogBuilder print(41);
  print.Properties("Printed", "", "", "");
  print.Definitions({});
  for (int n = 1; n <= 20000; ++n) {
    MovieRecord m;
    m.number = n;
    m.year = 1900 + n % 120;
    m.rating = n % 101;
    char number[16];
    std::snprintf(number, sizeof number, "%05d", n);
    std::string title = std::string("Movie ") + number;
    if (n % 11 == 0) {
      title += ", which runs on through the long night and the longer morning after it, all the ";
      title += std::string("way to its end (") + number + ")";
    }
    m.Text(Field::OriginalTitle, title)
        .Text(Field::Director, "Director " + std::to_string(n % 97))
        .Text(Field::Category, kCategories[(n * 7) % 3]);
    print.Movie(m);
  }
  print.WriteTo(dir + "/print.krx");
  return 0;
}
