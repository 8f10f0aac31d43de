// Writes the seed corpus of the load-and-export fuzzer: catalogs of every format
// version with movies of every field, pictures, definitions of every type with
// custom values, long texts, and damaged records.
//
//   make_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog_builder.h"

using krx::Field;
using krx::fixture::CatalogBuilder;
using krx::fixture::DefinitionRecord;
using krx::fixture::MovieRecord;

namespace {

constexpr int kVersions[] = {31, 33, 35, 40, 41};

DefinitionRecord Definition(std::string tag, std::string type, std::string default_value) {
  DefinitionRecord d;
  d.tag = std::move(tag);
  d.name = d.tag + " name";
  d.type_name = std::move(type);
  d.default_value = std::move(default_value);
  d.extra_text_a = "a";
  d.extra_text_b = "b";
  d.extra_text_c = "c";
  d.separator_slot = {';', 0, 0, 0};
  d.option_a = 1;
  d.option_d = 1;
  return d;
}

// One definition of every type, in no particular tag order.
std::vector<DefinitionRecord> AllDefinitions() {
  DefinitionRecord list = Definition("Genre", "ftList", "Drama");
  list.list_values = {"Drama", "Comedy", "Horror"};
  list.list_options = {1, 0, 1, 0};
  return {Definition("Seen", "ftBoolean", "True"),
          Definition("Budget", "ftReal", "1.5E20"),
          Definition("Copies", "ftInteger", "+0012"),
          Definition("Bought", "ftDate", "Today"),
          list,
          Definition("Notes", "ftText", "line\r\nbreak"),
          Definition("Site", "ftUrl", "http://x.invalid/;a"),
          Definition("Shelf", "ftString", "A-3"),
          Definition("Odd", "FTdate", "12/31/1999")};
}

std::vector<std::string> CustomValues() {
  return {"yes", "-0.0005e3", "2147483648", "2/29/24", "Comedy", "a;b\r\nc", "x", "", "31/12/99"};
}

MovieRecord FullMovie(int number) {
  MovieRecord m;
  m.number = number;
  m.date = 36526 + number;
  m.rating = 85;
  m.year = 1999;
  m.length = 120;
  m.video_bitrate = -1;
  m.audio_bitrate = 192;
  m.disks = 1;
  m.color_tag = 27;
  m.checked = 1;
  for (std::size_t i = 0; i < m.texts.size(); ++i) m.texts[i] = "t" + std::to_string(i);
  m.Text(Field::Description, "one;\"two\"\r\nthree");
  m.picture_name = "cover.jpg";
  m.picture = std::string(40, '\xff');
  m.custom_values = CustomValues();
  return m;
}

CatalogBuilder Catalog(int version, bool with_definitions = true) {
  CatalogBuilder b(version);
  b.Properties("owner", "mail", "site", "notes", "old");
  if (version >= 40)
    b.Definitions(with_definitions ? AllDefinitions() : std::vector<DefinitionRecord>{}, "x", "y");
  return b;
}

void Write(const std::filesystem::path& folder, const std::string& name,
           const CatalogBuilder& catalog, char locale_choice) {
  CatalogBuilder copy = catalog;
  copy.Raw(std::string(1, locale_choice));  // the fuzzer reads its settings from the last byte
  copy.WriteTo((folder / (name + ".krx")).string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const int version : kVersions) {
    const std::string v = std::to_string(version);
    Write(folder, v + "_empty", Catalog(version, false), 0);

    CatalogBuilder full = Catalog(version);
    full.Movie(FullMovie(1)).Movie(MovieRecord{}).Movie(FullMovie(2));
    for (char choice = 0; choice < 6; ++choice) {
      Write(folder, v + "_full_" + std::to_string(choice), full, choice);
    }
    // The export fuzzers' higher bits: pictures written, no picture data,
    // other delimiters and a byte-order mark.
    for (const unsigned choice : {0x08u, 0x10u, 0x18u, 0x40u, 0x5Au, 0xC9u}) {
      Write(folder, v + "_full_x" + std::to_string(choice), full, static_cast<char>(choice));
    }

    // Picture names that must not name another folder or a device.
    CatalogBuilder hostile = Catalog(version);
    MovieRecord jpeg = FullMovie(8);
    jpeg.picture_name = "..\\../C:CON.jpg";
    jpeg.picture = std::string("\xFF\xD8\xFF\xE0") + std::string(20, 'j');
    MovieRecord dots = FullMovie(9);
    dots.picture_name = "/...";
    dots.picture = "";
    hostile.Movie(jpeg).Movie(dots);
    Write(folder, v + "_picture_names", hostile, static_cast<char>(0x50));

    CatalogBuilder no_picture = Catalog(version);
    MovieRecord bare = FullMovie(3);
    bare.picture.clear();
    bare.picture_count = -5;
    no_picture.Movie(bare);
    Write(folder, v + "_negative_picture_count", no_picture, 1);

    // Damaged records: a picture count past the end, a record cut short, stray bytes.
    CatalogBuilder past_end = Catalog(version);
    MovieRecord big = FullMovie(4);
    big.picture_count = 1 << 20;
    past_end.Movie(FullMovie(5)).Movie(big);
    Write(folder, v + "_picture_past_end", past_end, 2);

    CatalogBuilder cut = Catalog(version);
    cut.Movie(FullMovie(6));
    std::string cut_bytes = cut.Bytes();
    cut_bytes.resize(cut_bytes.size() - 7);
    Write(folder, v + "_cut_short", CatalogBuilder(version, cut_bytes), 0);

    CatalogBuilder stray = Catalog(version);
    stray.Movie(FullMovie(7)).Raw("\x01\x02\x03").StringWithLength(INT32_MAX, "abc");
    Write(folder, v + "_stray_bytes", stray, 4);

    CatalogBuilder separators(version);
    separators.Properties();
    if (version >= 40) separators.Definitions({Definition("Date", "ftDate", "1.2.2003")});
    MovieRecord dates;
    dates.date = 2958465;  // 31 December 9999
    dates.rating = -1;
    dates.year = -1;
    dates.Text(Field::OriginalTitle, ";;\r\n\r;\n");
    dates.custom_values = {"29.02.2000"};
    separators.Movie(dates);
    Write(folder, v + "_separators_and_dates", separators, 1);
  }

  // More movies than one batch of the pipeline holds, so that the workers
  // render different movies: every 50th a full one with its picture.
  for (const unsigned choice : {0x00u, 0x19u, 0x42u}) {
    CatalogBuilder many = Catalog(41);
    MovieRecord bare;
    bare.custom_values.assign(AllDefinitions().size(), "");
    for (int i = 0; i < 360; ++i) many.Movie(i % 50 == 0 ? FullMovie(1 + i / 50) : bare);
    Write(folder, "41_many_movies_" + std::to_string(choice), many, static_cast<char>(choice));
  }

  // Texts just beyond each size at which the export changes its way (a cell's
  // characters, a conversion measured first, the read-ahead's chunks, JSON
  // escaped in pieces, then eight bytes at a time in pieces of 4 KiB, ASCII
  // looked at 32 bytes at a time), none of them pure ASCII, ending in characters of one,
  // two and three bytes of UTF-8, their ASCII not all in steps of eight.
  for (const int version : {31, 41}) {
    CatalogBuilder long_texts = Catalog(version);
    MovieRecord movie = FullMovie(10);
    const auto text = [](std::size_t size, std::string_view last) {
      return "\xe9" + std::string(size - 1 - last.size(), 'a') + std::string(last);
    };
    movie.Text(Field::OriginalTitle, text(32767 + 9, "z"))
        .Text(Field::Comments, text(64 * 1024 + 10, "z"))
        .Text(Field::Actors, text(128 * 1024 + 9, "\xe9"))
        .Text(Field::Description, text(256 * 1024 + 11, "\x80"))
        .Text(Field::Borrower, text(4096 + 5, "\"\r\n\\\xe9"))
        .Text(Field::Director, text(32 + 3, "\x01\xe9"));
    if (version >= 40) movie.custom_values[5] = text(64 * 1024 + 13, "\x80\xe9z");
    long_texts.Movie(FullMovie(11)).Movie(movie).Movie(FullMovie(12));
    Write(folder, std::to_string(version) + "_long_texts", long_texts, 0x18);
  }

  // Definitions only, with a list count that runs out of bytes.
  CatalogBuilder list_count(41);
  DefinitionRecord list = Definition("List", "ftList", "");
  list.list_count = 1000;
  list.list_values = {"one"};
  list_count.Properties().Definitions({list});
  Write(folder, "41_list_count_past_end", list_count, 0);

  // Value texts for the normalisation, one a line.
  CatalogBuilder texts(41);
  texts.Raw(
      "1,5E+308\n-0.000\n 12 \n$FF\n0x7fffffff\n1e-999999999999999999999\n31.12.1999\n"
      "2/29/2100\nTrue\n-1\nfalse\n99999999999999999999\n1<>5\n2001 - 2 - 3\n");
  Write(folder, "texts", texts, 0);
  return 0;
}
