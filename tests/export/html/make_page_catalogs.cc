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
  return 0;
}
