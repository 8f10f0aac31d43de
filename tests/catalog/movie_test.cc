/*
 * Checks how TMovie reads its records from a catalog and how its fields turn into text and back.
 * The first half builds catalogs of five versions, loads them and compares the fields, the
 * adjusted values and the damaged tail that an incomplete record leaves. The second half adds a
 * movie to an empty TMovieList and calls GetFieldValue, GetIntFieldValue and SetFieldValue by
 * field number. There the locale given to the list decides the decimal separator and the date
 * format.
 */
#include "catalog/movie.h"

#include <gtest/gtest.h>

#include <vector>

#include "catalog/movie_list.h"
#include "catalog_builder.h"
#include "test_catalog.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::LoadCatalog;
using fixture::MovieRecord;
using fixture::TestLocale;

constexpr int kVersions[] = {31, 33, 35, 40, 41};

// Definitions passed for a version below 4.0 are dropped, as those files have no such block; a
// test can thus use one call for all versions.
CatalogBuilder Catalog(int version, const std::vector<DefinitionRecord>& definitions = {}) {
  CatalogBuilder b(version);
  b.Properties();
  if (version >= 40) b.Definitions(definitions);
  return b;
}

std::uint8_t Id(Field field) { return static_cast<std::uint8_t>(field); }

// Nearly all values depend on the seed, so a field read from the wrong place or the wrong record
// shows. The colour tag 14 + seed is reduced by 13 on loading in 4.1 and becomes 1 + seed.
MovieRecord FullMovie(int seed) {
  MovieRecord m;
  m.number = seed;
  m.date = 36000 + seed;
  m.rating = 7;
  m.year = 1990 + seed;
  m.length = 90 + seed;
  m.video_bitrate = 1000 + seed;
  m.audio_bitrate = 128 + seed;
  m.disks = 1 + seed;
  m.color_tag = 14 + seed;
  m.checked = static_cast<std::uint8_t>(seed % 2 ? 1 : 0);
  // Each text names its slot, as in "t3-1", so a shifted read shows which text was taken.
  for (std::size_t i = 0; i < m.texts.size(); ++i) {
    m.texts[i] = "t" + std::to_string(i) + "-" + std::to_string(seed);
  }
  m.picture_name = "p" + std::to_string(seed) + ".jpg";
  m.picture = std::string(static_cast<std::size_t>(10 + seed), static_cast<char>('a' + seed));
  return m;
}

TEST(MovieTest, RecordsOfEveryVersionLoadEveryField) {
  for (const int version : kVersions) {
    SCOPED_TRACE(version);
    DefinitionRecord genre;
    genre.tag = "Genre";
    MovieRecord record = FullMovie(1);
    record.custom_values = {"Drama"};
    const auto catalog = LoadCatalog(Catalog(version, {genre}).Movie(record).Bytes());
    ASSERT_EQ(catalog->Count(), 1u);
    const TMovie& movie = *catalog->GetItem(0);

    EXPECT_EQ(movie.Number, 1);
    EXPECT_EQ(movie.Date, 36001);
    EXPECT_EQ(movie.Rating, version < 35 ? 70 : 7) << "whole points before 3.5";
    EXPECT_EQ(movie.Year, 1991);
    EXPECT_EQ(movie.Length, 91);
    EXPECT_EQ(movie.VideoBitrate, 1001);
    EXPECT_EQ(movie.AudioBitrate, 129);
    EXPECT_EQ(movie.Disks, 2);
    EXPECT_EQ(movie.ColorTag, version == 41 ? 2 : 0) << "15 % 13 in 4.1, absent before";
    EXPECT_EQ(movie.Checked, 1);
    // The index ties kRecordTextFields to record.texts, so both have to keep the same order.
    // MediaType and Source are missing from 3.1 records, and their absence must not shift the
    // texts after them.
    for (std::size_t i = 0; i < kRecordTextFields.size(); ++i) {
      const Field field = kRecordTextFields[i];
      const bool absent = version < 33 && (field == Field::MediaType || field == Field::Source);
      EXPECT_EQ(movie.Text(field), absent ? "" : record.texts[i]) << kFields[Id(field)].tag;
    }
    EXPECT_EQ(movie.Picture(), "p1.jpg");
    ASSERT_TRUE(movie.PictureData);
    EXPECT_EQ(movie.PictureData->view(), record.picture);
    if (version >= 40) {
      ASSERT_EQ(movie.CustomFields.Count(), 1u);
      EXPECT_EQ(movie.CustomFields.Value(0), "Drama");
    } else {
      EXPECT_EQ(movie.CustomFields.Count(), 0u);
    }
  }
}

TEST(MovieTest, LoadingAdjustsRatingAndColorTag) {
  struct Case {
    int version;
    std::int32_t stored;
    std::int32_t rating;
  };
  // Below 3.5 the stored rating is multiplied by 10, except -1, which stays. The product wraps:
  // 429496730 * 10 = 4294967300, less 2^32 leaves 4, and INT32_MIN * 10 is a multiple of 2^32 and
  // leaves 0.
  const Case ratings[] = {
      {31, 8, 80},        {31, -1, -1}, {31, 0, 0},
      {33, -2, -20},      {33, 7, 70},  {31, 429496730, 4},  // the low 32 bits of the product
      {31, INT32_MIN, 0}, {35, 8, 8},   {41, -1, -1},
  };
  for (const Case& c : ratings) {
    MovieRecord record;
    record.rating = c.stored;
    const auto catalog = LoadCatalog(Catalog(c.version).Movie(record).Bytes());
    EXPECT_EQ(catalog->GetItem(0)->Rating, c.rating) << c.version << " " << c.stored;
  }
  // The remainder by 13 keeps the sign of the stored value: -14 gives -1, and INT32_MIN gives -11,
  // since 13 * 165191049 = 2147483637.
  const std::pair<std::int32_t, std::int32_t> color_tags[] = {
      {13, 0}, {14, 1}, {25, 12}, {-1, -1}, {-14, -1}, {INT32_MIN, -11}, {INT32_MAX, 10}};
  for (const auto& [stored, expected] : color_tags) {
    MovieRecord record;
    record.color_tag = stored;
    const auto catalog = LoadCatalog(Catalog(41).Movie(record).Bytes());
    EXPECT_EQ(catalog->GetItem(0)->ColorTag, expected) << stored;
  }
}

TEST(MovieTest, PictureBytesOnlyForAPositiveCount) {
  for (const std::int32_t count : {0, -5, INT32_MIN}) {
    MovieRecord record;
    record.picture_count = count;
    record.number = 5;
    const auto catalog = LoadCatalog(Catalog(35).Movie(record).Movie(record).Bytes());
    // The second record is found only if the first took no picture bytes for its zero or negative
    // count.
    ASSERT_EQ(catalog->Count(), 2u) << count;
    EXPECT_FALSE(catalog->GetItem(0)->PictureData) << "no buffer at all, not an empty one";
  }
  // Promises 1000 bytes where five are present, so this record is dropped whole and the one before
  // it stays.
  MovieRecord beyond;
  beyond.picture_count = 1000;
  beyond.picture = "short";
  const auto catalog = LoadCatalog(Catalog(35).Movie(FullMovie(1)).Movie(beyond).Bytes());
  EXPECT_EQ(catalog->Count(), 1u);
  ASSERT_TRUE(catalog->damaged_tail());
}

// Cutting a catalog at every byte keeps exactly the records that end before the cut.
TEST(MovieTest, ACutRecordEndsTheListWithTheCompleteRecordsBeforeIt) {
  for (const int version : kVersions) {
    SCOPED_TRACE(version);
    DefinitionRecord a;
    a.tag = "A";
    DefinitionRecord b;
    b.tag = "b";
    b.type_name = "ftInteger";
    CatalogBuilder builder = Catalog(version, {a, b});
    std::vector<std::size_t> ends;
    const std::size_t movies_start = builder.Size();
    for (int i = 0; i < 3; ++i) {
      MovieRecord record = FullMovie(i);
      record.custom_values = {"value " + std::to_string(i), std::to_string(i * 100)};
      builder.Movie(record);
      ends.push_back(builder.Size());
    }
    const std::string& whole = builder.Bytes();
    // Begins where the blocks before the movies end, since a cut inside those throws, and goes up
    // to the uncut file.
    for (std::size_t size = movies_start; size <= whole.size(); ++size) {
      const auto catalog = LoadCatalog(whole.substr(0, size));
      std::size_t complete = 0;
      while (complete < ends.size() && ends[complete] <= size) ++complete;
      ASSERT_EQ(catalog->Count(), complete) << "cut at " << size;
      // The end of the last complete record, or the start of the movies when there is none. A cut
      // exactly here leaves no tail; otherwise the tail runs from here to the cut, so its offset
      // plus its size equals the length of the file.
      const std::size_t boundary = complete == 0 ? movies_start : ends[complete - 1];
      if (size == boundary) {
        EXPECT_FALSE(catalog->damaged_tail()) << "cut at " << size;
      } else {
        ASSERT_TRUE(catalog->damaged_tail()) << "cut at " << size;
        EXPECT_EQ(catalog->damaged_tail()->offset, boundary);
        EXPECT_EQ(catalog->damaged_tail()->size, size - boundary);
      }
      for (std::size_t i = 0; i < complete; ++i) {
        // The records were numbered by their seed from 0, so number and index agree.
        EXPECT_EQ(catalog->GetItem(static_cast<std::int64_t>(i))->Number, static_cast<int>(i));
      }
    }
  }
}

TEST(MovieTest, ASingleTrailingByteKeepsEveryRecord) {
  CatalogBuilder builder = Catalog(41);
  builder.Movie(FullMovie(1)).Movie(FullMovie(2));
  const std::size_t end = builder.Size();
  builder.Byte(0);
  const auto catalog = LoadCatalog(builder.Bytes());
  EXPECT_EQ(catalog->Count(), 2u);
  ASSERT_TRUE(catalog->damaged_tail());
  EXPECT_EQ(catalog->damaged_tail()->offset, end);
  EXPECT_EQ(catalog->damaged_tail()->size, 1u);
}

TEST(MovieTest, HostileTextLengthInARecordEndsTheList) {
  CatalogBuilder builder = Catalog(35);
  builder.Movie(FullMovie(1));
  // Writes the start of a 3.5 record by hand, eight integers and the checked byte, so that the
  // next thing read is the length of the first text.
  builder.Int32(1).Int32(2).Int32(3).Int32(4).Int32(5).Int32(6).Int32(7).Int32(8).Byte(1);
  builder.StringWithLength(INT32_MAX, "x");
  const auto catalog = LoadCatalog(builder.Bytes());
  EXPECT_EQ(catalog->Count(), 1u);
}

// --- Field rendering ---------------------------------------------------------------

Locale DayMonthYearLocale() {
  return Locale{LocaleSettings{",", ".", "dd/mm/yyyy"}, Collator(""), 2026};
}

// A new movie starts with 0 and not with -1, so its numbers render as "0" instead of an empty
// text.
TEST(MovieTest, ConstructedMovieRendersItsDefaults) {
  TMovieList catalog(TestLocale());
  const TMovie& movie = *catalog.Add();
  for (int id = 0; id < kFieldCount; ++id) {
    std::string expected;
    switch (static_cast<Field>(id)) {
      case Field::Number:
      case Field::Year:
      case Field::Length:
      case Field::VideoBitrate:
      case Field::AudioBitrate:
      case Field::Disks:
      case Field::ColorTag:
        expected = "0";
        break;
      case Field::Checked:
        expected = "False";
        break;
      case Field::Rating:
        expected = "0.0";
        break;
      default:
        break;  // texts and Date are empty
    }
    EXPECT_EQ(movie.GetFieldValue(static_cast<std::uint8_t>(id)), expected) << id;
  }
}

TEST(MovieTest, GetFieldValueRendersIntegersRatingsAndBooleans) {
  TMovieList catalog(TestLocale());
  TMovie& movie = *catalog.Add();
  struct Case {
    Field field;
    std::int32_t value;
    const char* text;
  };
  // For the year, the bitrates, the disks and the rating -1 renders empty, but Number and ColorTag
  // print it. Ratings are in tenths: 75 is "7.5", and -2 must keep its sign although its whole
  // part is 0. INT32_MIN has no positive counterpart in 32 bits, so a plain negation would not
  // give its digits. Dates count days, with 2 as 1 January 1900; 1 and 2958465 print alike because
  // 1899 and 9999 share their last two digits.
  const Case cases[] = {
      {Field::Number, -1, "-1"},
      {Field::Number, INT32_MIN, "-2147483648"},
      {Field::Number, INT32_MAX, "2147483647"},
      {Field::Year, -1, ""},
      {Field::Year, -2, "-2"},
      {Field::Year, 0, "0"},
      {Field::Length, INT32_MIN, "-2147483648"},
      {Field::VideoBitrate, -1, ""},
      {Field::AudioBitrate, -1, ""},
      {Field::Disks, -1, ""},
      {Field::ColorTag, -1, "-1"},
      {Field::Rating, -1, ""},
      {Field::Rating, -2, "-0.2"},
      {Field::Rating, 75, "7.5"},
      {Field::Rating, 7, "0.7"},
      {Field::Rating, 100, "10.0"},
      {Field::Rating, 0, "0.0"},
      {Field::Rating, -5, "-0.5"},
      {Field::Rating, INT32_MIN, "-214748364.8"},
      {Field::Rating, INT32_MAX, "214748364.7"},
      {Field::Date, 0, ""},
      {Field::Date, -5, ""},
      {Field::Date, 2, "1/1/00"},
      {Field::Date, 3, "1/2/00"},
      {Field::Date, 1, "12/31/99"},
      {Field::Date, 2958465, "12/31/99"},
      {Field::Date, 2958466, ""},
      {Field::Date, INT32_MAX, ""},  // after 9999: empty
  };
  for (const Case& c : cases) {
    // Cleared for each row, so a getter that reads the wrong field gives 0 and not a value left
    // from an earlier row.
    movie.Number = movie.Year = movie.Length = movie.Rating = movie.Date = 0;
    movie.ColorTag = movie.VideoBitrate = movie.AudioBitrate = movie.Disks = 0;
    const std::uint8_t id = Id(c.field);
    switch (c.field) {
      case Field::Number:
        movie.Number = c.value;
        break;
      case Field::Year:
        movie.Year = c.value;
        break;
      case Field::Length:
        movie.Length = c.value;
        break;
      case Field::VideoBitrate:
        movie.VideoBitrate = c.value;
        break;
      case Field::AudioBitrate:
        movie.AudioBitrate = c.value;
        break;
      case Field::Disks:
        movie.Disks = c.value;
        break;
      case Field::ColorTag:
        movie.ColorTag = c.value;
        break;
      case Field::Rating:
        movie.Rating = c.value;
        break;
      case Field::Date:
        movie.Date = c.value;
        break;
      default:
        FAIL();
    }
    EXPECT_EQ(movie.GetFieldValue(id), c.text) << kFields[id].tag << " " << c.value;
    // The integer getter returns the stored value even where the text is empty, as for -1 or a
    // date past 9999.
    EXPECT_EQ(movie.GetIntFieldValue(id), c.value) << kFields[id].tag;
  }
  for (const std::uint8_t checked : {0, 1, 2, 255}) {
    movie.Checked = checked;
    EXPECT_EQ(movie.GetFieldValue(Id(Field::Checked)), checked ? "True" : "False");
  }
  // Checked does not count as an integer field: the answer is -1 although the loop left 255 in it.
  EXPECT_EQ(movie.GetIntFieldValue(Id(Field::Checked)), -1);
}

TEST(MovieTest, FieldsWithoutStorage) {
  TMovieList catalog(TestLocale());
  TMovie& movie = *catalog.Add();
  // Serves as a marker: the check at the end shows that writing to the numbers below did not land
  // in this field.
  movie.SetText(Field::OriginalTitle, "Title");
  for (const int id : {10, 32, 100, 255}) {
    const auto u = static_cast<std::uint8_t>(id);
    movie.SetFieldValue(u, "123");
    EXPECT_EQ(movie.GetFieldValue(u), "") << id;
    EXPECT_EQ(movie.GetIntFieldValue(u), -1) << id;
  }
  EXPECT_EQ(movie.GetFieldValue(Id(Field::OriginalTitle)), "Title");
}

TEST(MovieTest, RatingAndDatesFollowTheLocale) {
  const Locale locale = DayMonthYearLocale();
  TMovieList catalog(locale);
  TMovie& movie = *catalog.Add();
  movie.Rating = 75;
  movie.Date = 2;
  EXPECT_EQ(movie.GetFieldValue(Id(Field::Rating)), "7,5");
  EXPECT_EQ(movie.GetFieldValue(Id(Field::Date)), "01.01.1900");
}

TEST(MovieTest, SetFieldValueParsesIntegers) {
  TMovieList catalog(TestLocale());
  TMovie& movie = *catalog.Add();
  struct Case {
    Field field;
    const char* text;
    std::int32_t stored;
  };
  // Leading spaces are skipped, but trailing ones spoil the text. The prefixes $, x and 0x start
  // hexadecimal and come after the sign, not before it. Hexadecimal may fill all 32 bits, so
  // 0XFFFFFFFF is -1, while decimal 2147483648 is out of range. A refused text stores 0 for Number
  // and ColorTag, and -1 for Year, Disks and Rating. Colour tags are reduced by 13 here too: -27
  // gives -1.
  const Case cases[] = {
      {Field::Number, "", 0},
      {Field::Number, "42", 42},
      {Field::Number, "   -7", -7},
      {Field::Number, "+8", 8},
      {Field::Number, "7 ", 0},
      {Field::Number, "1.5", 0},
      {Field::Number, "-2147483648", INT32_MIN},
      {Field::Number, "2147483648", 0},
      {Field::Number, "$1F", 31},
      {Field::Number, "x1f", 31},
      {Field::Number, "X10", 16},
      {Field::Number, "0x7FFFFFFF", INT32_MAX},
      {Field::Number, "0XFFFFFFFF", -1},
      {Field::Number, "$80000000", INT32_MIN},
      {Field::Number, "-$10", -16},
      {Field::Number, "$100000000", 0},
      {Field::Number, "$", 0},
      {Field::Number, "0x", 0},
      {Field::Number, "-", 0},
      {Field::Number, "   ", 0},
      {Field::Number, "$-1", 0},
      {Field::Number, "--1", 0},
      {Field::Number, "12abc", 0},
      {Field::Number, "$1G", 0},
      {Field::Year, "", -1},
      {Field::Year, " 1999", 1999},
      {Field::Year, "1999 ", -1},
      {Field::Disks, "abc", -1},
      {Field::Rating, "75", 75},
      {Field::Rating, "7.5", -1},
      {Field::ColorTag, "14", 1},
      {Field::ColorTag, "13", 0},
      {Field::ColorTag, "-1", -1},
      {Field::ColorTag, "-27", -1},
      {Field::ColorTag, "26", 0},
      {Field::ColorTag, "x", 0},
  };
  for (const Case& c : cases) {
    // One movie serves all the rows, so a refused text has to overwrite: "7 " must store 0 and not
    // leave the 8 of the row before.
    movie.SetFieldValue(Id(c.field), c.text);
    EXPECT_EQ(movie.GetIntFieldValue(Id(c.field)), c.stored)
        << kFields[Id(c.field)].tag << " \"" << c.text << "\"";
  }
  // A rating is set as a whole number of tenths, so the displayed form "7.5" is refused and the
  // field turns empty instead of keeping its value.
  movie.SetFieldValue(Id(Field::Rating), "7.5");
  EXPECT_EQ(movie.GetFieldValue(Id(Field::Rating)), "");
}

void CheckCheckedTextsAndDates(const Locale& locale, bool day_month_year) {
  TMovieList catalog(locale);
  TMovie& movie = *catalog.Add();
  // Besides the listed false texts anything counts as checked, even "no".
  const std::pair<const char*, bool> checked[] = {
      {"", false},  {"0", false},  {"-1", false}, {"False", false}, {"FALSE", false},
      {"no", true}, {"yes", true}, {"2", true},   {"True", true}};
  for (const auto& [text, expected] : checked) {
    movie.SetFieldValue(Id(Field::Checked), text);
    EXPECT_EQ(movie.GetFieldValue(Id(Field::Checked)), expected ? "True" : "False") << text;
  }

  // The explicit length keeps the zero byte; a view of the bare literal would end after "A".
  const std::string_view with_zero(" A\0B ", 5);
  movie.SetFieldValue(Id(Field::Director), with_zero);
  movie.SetFieldValue(Id(Field::MediaLabel), "label");
  EXPECT_EQ(movie.Text(Field::Director), with_zero) << "kept whole, and unchanged by others";
  movie.SetFieldValue(Id(Field::Director), "");
  EXPECT_EQ(movie.GetFieldValue(Id(Field::Director)), "");
  EXPECT_EQ(movie.GetFieldValue(Id(Field::MediaLabel)), "label");

  // An impossible day stores 0, which renders empty, and does not roll over into March.
  movie.SetFieldValue(Id(Field::Date), day_month_year ? "31.02.2004" : "2/31/2004");
  EXPECT_EQ(movie.Date, 0) << "no 31st of February";
  EXPECT_EQ(movie.GetFieldValue(Id(Field::Date)), "");
  movie.SetFieldValue(Id(Field::Date), day_month_year ? "24.12.2004" : "12/24/2004");
  EXPECT_EQ(movie.Date, 38345);
  EXPECT_EQ(movie.GetFieldValue(Id(Field::Date)), day_month_year ? "24.12.2004" : "12/24/04");
  movie.SetFieldValue(Id(Field::Date), "");
  EXPECT_EQ(movie.Date, 0);
}

TEST(MovieTest, SetFieldValueOfCheckedTextsAndDates) {
  // The flag is passed along with the locale because the date texts in the checks must match its
  // order and separator.
  CheckCheckedTextsAndDates(TestLocale(), false);
  CheckCheckedTextsAndDates(DayMonthYearLocale(), true);
}

}  // namespace
}  // namespace krx
