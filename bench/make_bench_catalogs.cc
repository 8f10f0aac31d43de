// Writes the benchmark catalogs (format 4.1) with the catalog builder, one
// movie record at a time, so that a catalog of millions of movies never sits
// in memory whole.
//
//   make_bench_catalogs text COUNT OUTPUT.krx      text-heavy movies, no pictures
//   make_bench_catalogs pictures COUNT OUTPUT.krx  the same movies with 50 KB pictures
//   make_bench_catalogs empty31 COUNT OUTPUT.krx   empty movies of format 3.1
//   make_bench_catalogs definitions COUNT OUT.krx  COUNT definitions in shuffled order,
//                                                  ten movies with a value for each
//   make_bench_catalogs bigtext MB OUTPUT.krx      one movie with a text of MB MiB ("é" in
//                                                  code page 1252, twice the size in UTF-8)
//   make_bench_catalogs mixed COUNT OUTPUT.krx VERSION
//                                                  the text movies in format VERSION (31, 33,
//                                                  35, 40 or 41), custom fields from 4.0, every
//                                                  third movie with a picture of 1 to 8 KB
//   make_bench_catalogs cp1251|cp932|cp1252 COUNT OUTPUT.krx
//                                                  movies whose titles are in that code page
//                                                  (Russian, Japanese, German), with a custom
//                                                  date and price as that locale writes them,
//                                                  every other movie with a picture
//
// The output depends on the kind and the count only (fixed-seed generator);
// the first N movies of a larger text catalog are those of the smaller one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_builder.h"

using krx::Field;
using krx::fixture::CatalogBuilder;
using krx::fixture::DefinitionRecord;
using krx::fixture::MovieRecord;

namespace {

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool OneIn(int n) { return Next() % static_cast<std::uint64_t>(n) == 0; }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kWords[] = {
    "the",
    "night",
    "river",
    "of",
    "a",
    "house",
    "long",
    "road",
    "winter",
    "garden",
    "last",
    "light",
    "and",
    "blue",
    "city",
    "dream",
    "silent",
    "star",
    "iron",
    "glass",
    "summer",
    "shadow",
    "return",
    "storm",
    "little",
    "golden",
    "train",
    "lost",
    "empire",
    "sea",
    "fire",
    "stone",
    "in",
    "under",
    "between",
    "forest",
    "daughter",
    "captain",
    "mountain",
    "harbour",
    "secret",
    "letter",
    "\xe9t\xe9",
    "caf\xe9",
    "stra\xdf"
    "e",
    "ni\xf1o",
    "story",
    "war",
};
constexpr std::string_view kFirstNames[] = {
    "Ines",  "Tomas", "Greta", "Dale", "Yui",  "Luis",  "Anna",   "Rob",    "Claire", "Marco",
    "Priya", "Finn",  "Jonas", "Lena", "Sam",  "Mei",   "Erik",   "Nora",   "Paul",   "Kofi",
    "Hana",  "Olga",  "Ada",   "Ravi", "Jack", "Elena", "Ingrid", "Victor", "Bill",   "Aiko",
};
constexpr std::string_view kLastNames[] = {
    "Marlow",
    "Berglund",
    "Vohl",
    "Ambrose",
    "Tanaka",
    "Ortega",
    "Koval",
    "Finch",
    "Dufour",
    "Sella",
    "Nair",
    "O'Rourke",
    "Keller",
    "Brandt",
    "Whitlock",
    "Lin",
    "Dahl",
    "Feld",
    "Renaud",
    "Mensah",
    "Novak",
    "Petrova",
    "Quinn",
    "Shah",
    "Mercer",
    "Ruiz",
    "Solberg",
    "Hale",
    "Carver",
    "Mori",
    "M\xfcller",
    "Garc\xed"
    "a",
};
constexpr std::string_view kCountries[] = {"France", "Sweden", "Germany", "USA",   "Japan",
                                           "Spain",  "Poland", "UK",      "Italy", "India"};
constexpr std::string_view kCategories[] = {
    "Drama",           "Thriller",           "Western", "Animation", "Comedy", "Crime",
    "Science fiction", "Documentary; Music", "Horror",  "Romance"};
constexpr std::string_view kFormats[] = {"DVD", "Blu-ray", "VHS", "File"};

template <std::size_t N>
std::string_view Pick(Random& random, const std::string_view (&items)[N]) {
  return items[random.Next() % N];
}

// Words up to about `length` bytes, with a sentence break (". ") now and then,
// a semicolon now and then and a line break (CR LF) when `line_breaks`.
std::string Prose(Random& random, int length, bool line_breaks) {
  std::string text;
  text.reserve(static_cast<std::size_t>(length) + 16);
  bool capital = true;
  while (static_cast<int>(text.size()) < length) {
    std::string_view word = Pick(random, kWords);
    if (capital && word[0] >= 'a' && word[0] <= 'z') {
      text.push_back(static_cast<char>(word[0] - 'a' + 'A'));
      word.remove_prefix(1);
    }
    text.append(word);
    capital = false;
    const std::uint64_t r = random.Next() % 64;
    if (r < 5) {
      text.append(". ");
      capital = true;
    } else if (r == 5) {
      text.append("; ");
    } else if (r == 6 && line_breaks) {
      text.append(".\r\n");
      capital = true;
    } else {
      text.push_back(' ');
    }
  }
  text.pop_back();
  return text;
}

std::string Person(Random& random) {
  std::string name(Pick(random, kFirstNames));
  name.push_back(' ');
  name.append(Pick(random, kLastNames));
  return name;
}

// Names joined by ", " up to about `length` bytes.
std::string People(Random& random, int length) {
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    if (!text.empty()) text.append(", ");
    text.append(Person(random));
  }
  return text;
}

std::string Title(Random& random) { return Prose(random, random.Between(10, 40), false); }

// The parts are drawn in a fixed order: the operands of + are unsequenced, so
// compilers drew them in orders of their own.
std::string ShortDate(Random& random) {
  const int year = random.Between(10, 99);
  const int day = random.Between(1, 28);
  const int month = random.Between(1, 12);
  return std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year);
}

// Custom fields, in tag order (the order values are stored in).
std::vector<DefinitionRecord> Definitions() {
  DefinitionRecord bought;
  bought.tag = "Bought";
  bought.type_name = "ftDate";
  DefinitionRecord edition;
  edition.tag = "Edition";
  DefinitionRecord format;
  format.tag = "Format";
  format.type_name = "ftList";
  format.list_values.assign(std::begin(kFormats), std::end(kFormats));
  format.separator_slot = {';', 0, 0, 0};
  DefinitionRecord rank;
  rank.tag = "Rank";
  rank.type_name = "ftInteger";
  DefinitionRecord seen;
  seen.tag = "Seen";
  seen.type_name = "ftBoolean";
  seen.default_value = "False";
  return {bought, edition, format, rank, seen};
}

void FillMovie(Random& random, int number, MovieRecord& m) {
  m.number = number;
  m.date = 36000 + random.Between(0, 9000);
  m.rating = random.OneIn(10) ? -1 : random.Between(0, 100);
  m.year = random.Between(1920, 2024);
  m.length = random.Between(60, 200);
  m.video_bitrate = random.OneIn(4) ? -1 : random.Between(800, 9000);
  m.audio_bitrate = random.OneIn(5) ? -1 : 192;
  m.disks = random.Between(1, 3);
  m.color_tag = random.Between(0, 12);
  m.checked = random.OneIn(3) ? 0 : 1;
  const bool translated = random.OneIn(3);
  m.Text(Field::MediaLabel,
         "Shelf " + std::to_string(number % 500) + "-" + std::to_string(number % 37))
      .Text(Field::MediaType, std::string(Pick(random, kFormats)))
      .Text(Field::Source, random.OneIn(3) ? "Gift" : "Bought")
      .Text(Field::Borrower, random.OneIn(8) ? Person(random) : "")
      .Text(Field::OriginalTitle, Title(random))
      .Text(Field::TranslatedTitle, translated ? Title(random) : "")
      .Text(Field::Director, Person(random))
      .Text(Field::Producer, random.OneIn(2) ? People(random, random.Between(10, 40)) : "")
      .Text(Field::Country, std::string(Pick(random, kCountries)))
      .Text(Field::Category, std::string(Pick(random, kCategories)))
      .Text(Field::Actors, People(random, random.Between(50, 200)))
      .Text(Field::URL, random.OneIn(2) ? "http://films.example/" + std::to_string(number) : "")
      .Text(Field::Description, Prose(random, random.Between(200, 1000), true))
      .Text(Field::Comments, random.OneIn(3) ? Prose(random, random.Between(20, 200), true) : "")
      .Text(Field::VideoFormat, random.OneIn(2) ? "MPEG-2" : "H.264")
      .Text(Field::AudioFormat, random.OneIn(2) ? "AC3" : "DTS")
      .Text(Field::Resolution, random.OneIn(2) ? "720x576" : "1920x1080")
      .Text(Field::Framerate, random.OneIn(2) ? "25" : "23.976")
      .Text(Field::Languages, random.OneIn(2) ? "English; French" : "English")
      .Text(Field::Subtitles, random.OneIn(2) ? "English" : "")
      .Text(Field::Size, std::to_string(random.Between(700, 40000)) + " MB");
  m.custom_values = {random.OneIn(3) ? "" : ShortDate(random),
                     random.OneIn(2) ? Prose(random, random.Between(5, 30), false) : "",
                     std::string(Pick(random, kFormats)),
                     random.OneIn(4) ? "" : std::to_string(random.Between(-100, 100000)),
                     random.OneIn(2) ? "True" : "False"};
}

// A JPEG's start: its start marker and JFIF header.
constexpr std::string_view kJpegStart(
    "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
// The rest of a JPEG of 16 by 24 pixels (blue above, red below): its tables, its
// one scan and its end marker.
constexpr unsigned char kJpegRest[] = {
    0xff, 0xdb, 0x00, 0x43, 0x00, 0x1b, 0x12, 0x14, 0x17, 0x14, 0x11, 0x1b, 0x17, 0x16, 0x17, 0x1e,
    0x1c, 0x1b, 0x20, 0x28, 0x42, 0x2b, 0x28, 0x25, 0x25, 0x28, 0x51, 0x3a, 0x3d, 0x30, 0x42, 0x60,
    0x55, 0x65, 0x64, 0x5f, 0x55, 0x5d, 0x5b, 0x6a, 0x78, 0x99, 0x81, 0x6a, 0x71, 0x90, 0x73, 0x5b,
    0x5d, 0x85, 0xb5, 0x86, 0x90, 0x9e, 0xa3, 0xab, 0xad, 0xab, 0x67, 0x80, 0xbc, 0xc9, 0xba, 0xa6,
    0xc7, 0x99, 0xa8, 0xab, 0xa4, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x1c, 0x1e, 0x1e, 0x28, 0x23, 0x28,
    0x4e, 0x2b, 0x2b, 0x4e, 0xa4, 0x6e, 0x5d, 0x6e, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4,
    0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4,
    0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4,
    0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xa4, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00,
    0x18, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
    0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x04, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x16, 0x01, 0x01,
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,
    0x00, 0x03, 0xff, 0xc4, 0x00, 0x18, 0x11, 0x01, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x11, 0x12, 0x13, 0xff, 0xda, 0x00, 0x0c,
    0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x9c, 0x06, 0xbb, 0x5c, 0x80, 0x06,
    0xb9, 0x3f, 0x30, 0xff, 0xd9};

// Stand-in picture bytes of `size` bytes (300 to 65,000) that a browser
// decodes: the JPEG above, its start and its rest apart, with a comment
// segment of noise between them. The noise is drawn as many times for a size
// as it always was, so the rest of a generated catalog stays as it was.
void FillPicture(Random& random, std::size_t size, std::string& picture) {
  picture.resize(size);
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t bits = random.Next();
    std::memcpy(picture.data() + i, &bits, std::min<std::size_t>(8, size - i));
  }
  // The comment: FF FE, then its length in two bytes, which counts itself.
  const std::size_t length = size - kJpegStart.size() - sizeof kJpegRest - 2;
  if (size < kJpegStart.size() + sizeof kJpegRest + 4 || length > 0xffff) {
    std::fprintf(stderr, "make_bench_catalogs: no stand-in picture of %zu bytes\n", size);
    std::exit(2);
  }
  const unsigned char comment[] = {0xff, 0xfe, static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length & 0xff)};
  std::memcpy(picture.data(), kJpegStart.data(), kJpegStart.size());
  std::memcpy(picture.data() + kJpegStart.size(), comment, sizeof comment);
  std::memcpy(picture.data() + size - sizeof kJpegRest, kJpegRest, sizeof kJpegRest);
}

// Texts in one Windows code page, as a catalog written under its locale
// holds them: titles that sort otherwise there than by their bytes (and, in
// Russian and Japanese, than in English), the
// catalog's name, and a date and a price in that locale's own form.
struct CodePageTexts {
  std::string_view code_page;
  std::string_view titles[8];
  std::string_view name;
  std::string_view date;
  std::string_view price;
};

constexpr CodePageTexts kCodePageTexts[] = {
    {"cp1251",
     {"\xcc\xee\xff \xea\xee\xeb\xeb\xe5\xea\xf6\xe8\xff",  // Моя коллекция
      "\xa8\xe6\xe8\xea \xe2 \xf2\xf3\xec\xe0\xed\xe5",     // Ёжик в тумане
      "\xc0\xed\xe4\xf0\xe5\xe9 \xd0\xf3\xe1\xeb\xb8\xe2",  // Андрей Рублёв
      "\xc1\xf0\xe0\xf2",                                   // Брат
      "\xc5\xf9\xb8 \xf0\xe0\xe7 \xef\xf0\xee \xeb\xfe\xe1\xee\xe2\xfc",  // Ещё раз про любовь
      // Белое солнце пустыни
      "\xc1\xe5\xeb\xee\xe5 \xf1\xee\xeb\xed\xf6\xe5 \xef\xf3\xf1\xf2\xfb\xed\xe8",
      "\xa8\xeb\xea\xe8",                 // Ёлки
      "Zelig"},                           // after the Cyrillic titles in Russian
     "\xd1\xee\xe1\xf0\xe0\xed\xe8\xe5",  // Собрание
     "24.12.1999",
     "12,50"},
    {"cp932",
     {"\x8e\xb5\x90l\x82\xcc\x8e\x98",                       // 七人の侍
      "\x93\x8c\x8b\x9e\x95\xa8\x8c\xea",                    // 東京物語
      "\x82\xc6\x82\xc8\x82\xe8\x82\xcc\x83g\x83g\x83\x8d",  // となりのトトロ
      "\x97\x85\x90\xb6\x96\xe5",                            // 羅生門
      "\x83\\\x83i\x83`\x83l",  // ソナチネ: a backslash as second byte
      "\x88\xa4\x82\xcc\x82\xde\x82\xab\x82\xbe\x82\xb5",  // 愛のむきだし: before 一 in Japanese
      "\x88\xea\x96\xbd",                                  // 一命
      "\x83S\x83W\x83\x89"},                               // ゴジラ
     "\x83R\x83\x8c\x83N\x83V\x83\x87\x83\x93",            // コレクション
     "1999/12/24",
     "12.50"},
    {"cp1252",
     {"Letzte F\xe4hre", "\xc6r\xf8", "\x8cuvre compl\xe8te", "Zo\xeb\x92s Caf\xe9",
      "\xc5ngstr\xf6m", "\xc9lan", "\xc4pfel", "Z\xfcrich"},
     "Sammlung",
     "24.12.1999",
     "12,50"},
};

const CodePageTexts* CodePageTextsOf(std::string_view kind) {
  for (const CodePageTexts& texts : kCodePageTexts) {
    if (texts.code_page == kind) return &texts;
  }
  return nullptr;
}

std::string CodePageCatalog(const CodePageTexts& texts, long count) {
  DefinitionRecord bought;
  bought.tag = "Bought";
  bought.type_name = "ftDate";
  DefinitionRecord price;
  price.tag = "Price";
  price.type_name = "ftReal";
  CatalogBuilder builder(41);
  builder.Properties(texts.name).Definitions({bought, price});
  Random random(0xC0DEu);
  MovieRecord movie;
  for (long i = 0; i < count; ++i) {
    FillMovie(random, static_cast<int>(i + 1), movie);
    movie.Text(Field::OriginalTitle, std::string(texts.titles[i % 8]))
        .Text(Field::TranslatedTitle, "");
    movie.custom_values = {std::string(texts.date), std::string(texts.price)};
    if (i % 2 == 0) {
      movie.picture_name = "cover" + std::to_string(i + 1) + ".jpg";
      FillPicture(random, 1000 + random.Next() % 3000, movie.picture);
    } else {
      movie.picture_name.clear();
      movie.picture.clear();
    }
    builder.Movie(movie);
  }
  return builder.Bytes();
}

}  // namespace

// The catalogs that measure memory alone: bytes that drive the most objects.
std::string MemoryCatalog(std::string_view kind, long count) {
  if (kind == "empty31") {
    CatalogBuilder builder(31);
    builder.Properties();
    const MovieRecord empty;
    for (long i = 0; i < count; ++i) builder.Movie(empty);
    return builder.Bytes();
  }
  if (kind == "definitions") {
    std::vector<long> order(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    Random random(0xDEF5u);
    for (std::size_t i = order.size(); i > 1; --i) {
      std::swap(order[i - 1], order[random.Next() % i]);
    }
    std::vector<DefinitionRecord> definitions;
    for (const long i : order) {
      DefinitionRecord definition;
      definition.tag = "Field" + std::to_string(i);
      definition.type_name = i % 2 == 0 ? "ftString" : "ftInteger";
      definitions.push_back(std::move(definition));
    }
    CatalogBuilder builder(41);
    builder.Properties().Definitions(definitions);
    MovieRecord movie;
    movie.custom_values.assign(static_cast<std::size_t>(count), "12");
    for (int i = 0; i < 10; ++i) builder.Movie(movie);
    return builder.Bytes();
  }
  MovieRecord movie;  // bigtext: letters of code page 1252 beyond ASCII, two bytes each in UTF-8
  movie.Text(Field::Description, std::string(static_cast<std::size_t>(count) << 20, '\xe9'));
  return CatalogBuilder(35).Properties().Movie(movie).Bytes();
}

int main(int argc, char** argv) {
  const std::string_view kind =
      argc == 4 || (argc == 5 && argv[1] == std::string_view("mixed")) ? argv[1] : "";
  const int version = argc == 5 ? std::atoi(argv[4]) : 41;
  if ((kind != "text" && kind != "pictures" && kind != "empty31" && kind != "definitions" &&
       kind != "bigtext" && kind != "mixed" && CodePageTextsOf(kind) == nullptr) ||
      krx::fixture::HeaderFor(version).empty()) {
    std::fprintf(stderr,
                 "usage: make_bench_catalogs "
                 "text|pictures|empty31|definitions|bigtext|cp1251|cp932|cp1252 COUNT "
                 "OUTPUT.krx\n"
                 "       make_bench_catalogs mixed COUNT OUTPUT.krx 31|33|35|40|41\n");
    return 2;
  }
  const bool pictures = kind == "pictures";
  const bool mixed = kind == "mixed";
  const long count = std::stol(argv[2]);
  const std::string path = argv[3];

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return 1;
  }
  if (kind != "text" && kind != "pictures" && !mixed) {
    const CodePageTexts* texts = CodePageTextsOf(kind);
    const std::string bytes =
        texts != nullptr ? CodePageCatalog(*texts, count) : MemoryCatalog(kind, count);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.flush() ? 0 : 1;
  }
  CatalogBuilder head_builder(version);
  head_builder.Properties("Benchmark collection", "Generated", "", "", "Discarded");
  if (version >= 40) head_builder.Definitions(Definitions());
  const std::string& head = head_builder.Bytes();
  out.write(head.data(), static_cast<std::streamsize>(head.size()));

  Random random(pictures ? 0x9C7u : mixed ? 0x313u + static_cast<unsigned>(version) : 0x7E47u);
  MovieRecord movie;
  for (long i = 0; i < count && out; ++i) {
    FillMovie(random, static_cast<int>(i + 1), movie);
    if (version < 35) movie.rating = movie.rating < 0 ? -1 : movie.rating / 10;  // whole points
    if (pictures || (mixed && i % 3 == 0)) {
      movie.picture_name = "cover" + std::to_string(i + 1) + ".jpg";
      FillPicture(random, pictures ? 50 * 1000 : 1000 + random.Next() % 7000, movie.picture);
    } else {
      movie.picture_name.clear();
      movie.picture.clear();
    }
    // A builder without a header yields the bytes of the one record alone.
    const std::string record = CatalogBuilder(version, {}).Movie(movie).Bytes();
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
