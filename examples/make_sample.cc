// Writes the sample catalog: a few dozen movies in format 4.1, with pictures
// (small PNG covers drawn here), custom fields, line breaks and separators
// inside values.
//
//   make_sample examples/sample.krx
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_builder.h"

using krx::Field;
using krx::fixture::CatalogBuilder;
using krx::fixture::DefinitionRecord;
using krx::fixture::MovieRecord;

namespace {

// One hand-written row of the film table. main takes these six facts from it and computes most
// other values from the row's position, so a row inserted in the middle changes the numbers,
// dates, ratings and covers of the films after it.
struct Film {
  const char* title;
  const char* translated;
  const char* director;
  const char* country;
  const char* category;
  int year;
  int minutes;
};

// Accented letters are single bytes, as in code page 1252, not UTF-8. A hex escape swallows any
// hex digits after it, so a letter from a to f there would need a split literal.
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

// PNG building blocks: chunk checksums and the zlib stream's.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
  // Inverting on entry and again on return lets a call continue from an earlier result passed as
  // `crc`; the default of 0 starts from all ones, as PNG requires.
  crc = ~crc;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    // The subtraction makes a mask of all ones when the low bit is set and of zeros otherwise, so
    // the polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put32(std::string& out, std::uint32_t value) {
  // Highest byte first, the order PNG uses for its numbers and zlib for its closing checksum.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void Chunk(std::string& png, std::string_view type, std::string_view data) {
  // The length counts the data alone, while the checksum below covers type and data. With a
  // four-letter type, a chunk is thus 12 bytes longer than its data.
  Put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  png += body;
  Put32(png, Crc32(body));
}

// One colour of the cover's palette, from a hue (0-360), saturation and value (0-1).
void PutColour(std::string& palette, double hue, double saturation, double value) {
  const double c = value * saturation;
  // Callers pass hues beyond 360, so they wrap here: 390 becomes 30, h is 0.5 and x is half of c,
  // which gives the channels {c, c/2, 0} before the lift.
  const double h = std::fmod(hue, 360.0) / 60.0;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  const int sector = static_cast<int>(h);
  const double rgb[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
  for (const double channel : rgb[sector % 6]) {
    // Adding value - c lifts all three channels so that the largest equals `value`; the 0.5 rounds
    // to nearest. A grey of value 0.12 has c = 0 and gives 31 three times.
    palette.push_back(static_cast<char>(static_cast<int>((channel + value - c) * 255 + 0.5)));
  }
}

// sin(2 pi k / 32) in thousandths: the hills come from this table rather than
// the C library's sin, so that the sample's bytes are the same on every system.
constexpr int kSine[32] = {0,    195,  383,   556,  707,  831,  924,  981,  1000, 981,  924,
                           831,  707,  556,   383,  195,  0,    -195, -383, -556, -707, -831,
                           -924, -981, -1000, -981, -924, -831, -707, -556, -383, -195};
// The mask repeats the table every 32 steps, so step 40 reads entry 8, which is 1000.
int Wave(int step) { return kSine[step & 31]; }

// A small cover: a sky in bands, a sun and two ridges of hills, in colours of
// the movie's own, as a 16-colour PNG of exactly `size` bytes (a comment
// chunk fills it up), so that the sample's picture sizes stay as they were.
std::string CoverPng(std::size_t size, unsigned seed, const std::string& title) {
  // The width must stay even, because two pixels share a byte and a row's unpaired last pixel
  // would never be written.
  constexpr int kWidth = 50;
  constexpr int kHeight = 75;
  const double hue = (seed * 47) % 360;
  std::string palette;
  // The order of these calls fixes the colour indexes used in the pixel loop: 0 to 7 for the sky,
  // 8 to 11 for the ridges, 12 for the sun, 13 for its rim and 14 for the foot.
  for (int i = 0; i < 8; ++i) PutColour(palette, hue + i * 4, 0.75 - i * 0.06, 0.30 + i * 0.09);
  for (int i = 0; i < 4; ++i) PutColour(palette, hue + 150 + i * 6, 0.55, 0.45 - i * 0.09);
  PutColour(palette, hue + 40, 0.35, 1.0);  // the sun
  PutColour(palette, hue + 30, 0.45, 0.95);
  PutColour(palette, 0, 0, 0.12);
  PutColour(palette, 0, 0, 0.95);

  // The remainders take just two values each: an odd seed puts the sun at 25, 23 and an even one
  // at 12, 16. The radius runs from 6 to 9.
  const int sun_x = 12 + static_cast<int>(seed * 13 % 26);
  const int sun_y = 16 + static_cast<int>(seed * 7 % 14);
  const int radius = 6 + static_cast<int>(seed % 4);
  const int phase = static_cast<int>(seed);
  std::string pixels;
  for (int y = 0; y < kHeight; ++y) {
    pixels.push_back(0);  // no filter
    // Holds the left pixel of a pair until its right neighbour is known; -1 means none is waiting.
    int pending = -1;
    for (int x = 0; x < kWidth; ++x) {
      // The sky's band, dithered between neighbours.
      const int dither = ((x + y) % 2) * 2 + (y % 2);
      // A band is six rows high, and the dither moves some pixels into the next one early. In row
      // 5 an even x gives (40 + 9) / 48 = 1, an odd x (40 + 3) / 48 = 0.
      int colour = std::min(7, (y * 8 + dither * 3) / 48);
      // Kept squared to stay in integers. The rim test multiplies by four to express a radius of r
      // + 1.5: for radius 6 the sun reaches a squared distance of 36 and the rim 56.
      const int distance = (x - sun_x) * (x - sun_x) + (y - sun_y) * (y - sun_y);
      if (distance <= radius * radius) {
        colour = 12;
      } else if (4 * distance <= (2 * radius + 3) * (2 * radius + 3)) {
        colour = 13;
      }
      // The ridges' heights in thousandths of a pixel.
      const int far = 44000 + 6 * Wave(x * 3 / 4 + phase * 5) + 3 * Wave(x * 2 + phase * 10);
      const int near = 56000 + 5 * Wave(x * 9 / 16 + phase * 15) + 2 * Wave(x * 5 / 2);
      const int height = y * 1000;
      // y grows downwards, so a pixel at or below a ridge line belongs to that hill. The near
      // ridge is tested first and hides the far one where they overlap.
      if (height >= near) {
        colour = height >= near + 6000 ? 11 : 10;
      } else if (height >= far) {
        colour = height >= far + 5000 ? 9 : 8;
      }
      // Comes after the sky, sun and hills so that it overrides them all.
      if (y >= kHeight - 6) colour = 14;  // a dark band at the foot
      if (pending < 0) {
        pending = colour;
      } else {
        // PNG puts the left pixel in the high four bits: 12 followed by 13 becomes 0xCD.
        pixels.push_back(static_cast<char>(pending << 4 | colour));
        pending = -1;
      }
    }
  }

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(header, kWidth);
  Put32(header, kHeight);
  // The explicit length keeps the three zero bytes, at which a plain C string would end.
  header += std::string("\x04\x03\0\0\0", 5);  // 4 bits per pixel, a palette
  Chunk(png, "IHDR", header);
  Chunk(png, "PLTE", palette);
  // The pixels as one stored (uncompressed) deflate block.
  std::string zlib = "\x78\x01\x01";
  // A stored block gives its length in 16 bits, low byte first, then the complement. The 75 rows
  // of 1 + 25 bytes make 1950, or 0x079E, written 9E 07 61 F8. An image over 65,535 bytes would
  // need several blocks.
  const auto length = static_cast<std::uint16_t>(pixels.size());
  zlib.push_back(static_cast<char>(length & 0xff));
  zlib.push_back(static_cast<char>(length >> 8));
  zlib.push_back(static_cast<char>(~length & 0xff));
  zlib.push_back(static_cast<char>((~length >> 8) & 0xff));
  zlib += pixels;
  // Adler-32 of the uncompressed bytes, the filter bytes included. Decoders compare it with what
  // they unpack.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : pixels) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  Put32(zlib, b << 16 | a);
  Chunk(png, "IDAT", zlib);
  // The size of the closing IEND chunk, which has a frame but no data.
  constexpr std::size_t kEnd = 12;
  constexpr std::size_t kCommentFrame = 12 + 8;  // the chunk's frame and "Comment\0"
  // Must precede the subtraction below, which is unsigned and would wrap to a huge count. The
  // chunks so far take 2066 bytes, so the smallest possible cover is 2098.
  if (png.size() + kEnd + kCommentFrame > size) {
    std::fprintf(stderr, "make_sample: a cover does not fit in %zu bytes\n", size);
    std::exit(1);
  }
  std::string comment = "Comment";
  comment.push_back('\0');
  std::string words = "Sample cover of " + title + ". ";
  // Repeats the sentence and cuts its last copy short, so the comment fills exactly the bytes
  // left: 52 for a cover of 2150.
  for (std::size_t left = size - png.size() - kEnd - kCommentFrame; left > 0;) {
    const std::size_t take = std::min(left, words.size());
    comment += words.substr(0, take);
    left -= take;
  }
  Chunk(png, "tEXt", comment);
  Chunk(png, "IEND", "");
  return png;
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
    // Takes the film's number before the increment below. The remainders of i spread empty,
    // missing and alternative values over the records, in cycles of different lengths.
    const unsigned i = static_cast<unsigned>(number);
    MovieRecord m;
    m.number = number++;
    m.date = 36000 + static_cast<int>(i) * 97;  // added to the catalog in 1998 and after
    // Stays between 40 and 100; film 1 gets 57.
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
    // Every third film has a cover, from 2150 bytes for film 3 to 3500 for film 30, all above the
    // minimum CoverPng accepts.
    if (i % 3 == 0) {
      m.picture_name = "cover" + std::to_string(i) + ".jpg";
      m.picture = CoverPng(2000 + i * 50, i, film.title);
    }
    // Values are matched by position, so a new definition needs its value at its tag's sorted
    // place. Film 2 gets an empty date, "Blu-ray", "7.99" and "True".
    m.custom_values = {i % 2 ? "3/14/05" : "", std::string(i % 2 ? "DVD" : "Blu-ray"),
                       std::to_string(5 + i % 20) + ".99", i % 3 ? "True" : "False"};
    catalog.Movie(m);
  }
  catalog.WriteTo(argv[1]);
  return 0;
}
