// The JSON and JSON Lines export: typed values, texts in UTF-8, and the shape
// of both formats.
#include <gtest/gtest.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>

#include "catalog_builder.h"
#include "export_fixture.h"
#include "platform/calendar.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::ExportBytes;
using fixture::MovieRecord;
using fixture::ParseJson;

// One definition of every type; the movie records carry their values in tag
// order: B D I L R S T U.
std::vector<DefinitionRecord> EveryType() {
  // Listed from U back to B, the reverse of the order in which the custom values are stored. A
  // test that pairs values with types therefore holds only if the export sorts the definitions by
  // tag and not by their place in the file. DefinitionsAreWrittenWhole relies on these positions:
  // index 6 is D.
  const std::pair<const char*, const char*> types[] = {
      {"U", "ftUrl"},  {"T", "ftText"},    {"S", "ftString"}, {"R", "ftReal"},
      {"L", "ftList"}, {"I", "ftInteger"}, {"D", "ftDate"},   {"B", "ftBoolean"}};
  std::vector<DefinitionRecord> definitions;
  for (const auto& [tag, type] : types) {
    // The reference is good only until the next emplace_back, which may move the elements, so both
    // fields are set within the same turn of the loop.
    DefinitionRecord& d = definitions.emplace_back();
    d.tag = tag;
    d.type_name = type;
  }
  return definitions;
}

// The fields stand in tag order, because the rows fill them by position and the test copies them
// in the same order into custom_values. A row with {} stores eight empty strings.
struct Custom {
  std::string b, d, i, l, r, s, t, u;
};

// Differs from the test locale in both respects the rows need: a decimal comma, and the day before
// the month. "2,5" is then a number and "31/12/2003" a date. The object is static because the rows
// keep a pointer to it.
const Locale& CommaLocale() {
  static const Locale locale = [] {
    Locale l = Locale::Fallback(2026);
    l.settings = {",", "/", "dd/mm/yyyy"};
    return l;
  }();
  return locale;
}

// Whether `json` holds `fragment` as a whole member: followed by "," or "}".
bool HasMember(std::string_view json, std::string_view fragment) {
  // A hit with the wrong character after it does not end the search, since the same name occurs
  // again in other objects. Looking for "I":4 in {"I":42} finds the text, sees '2' after it and
  // goes on.
  for (std::size_t at = json.find(fragment); at != std::string_view::npos;
       at = json.find(fragment, at + 1)) {
    const std::size_t after = at + fragment.size();
    // The bound comes first: a fragment that ends the whole text has no character after it to look
    // at, and does not count as a member.
    if (after < json.size() && (json[after] == ',' || json[after] == '}')) return true;
  }
  return false;
}

// Each row becomes a catalog of one movie, exported in the row's locale. The members are searched
// for in the JSON text itself, not in the parsed document, so that the spelling of a number
// counts: 10.0 and 10 would be equal after parsing.
TEST(JsonExportTest, TypesEveryValueFromWhatTheCatalogHolds) {
  struct Row {
    std::string_view label;
    std::function<void(MovieRecord&)> set;
    Custom custom;
    std::vector<std::string_view> members;
    // Rows that name no locale get this one, which puts the month first: "3/14/05" is 2005-03-14.
    // It is a pointer, so the locale must outlive the rows.
    const Locale* locale = &fixture::TestLocale();
  };
  const auto none = [](MovieRecord&) {};
  // Dates are day counts in which day 2 is 1900-01-01 and day 36526 is 2000-01-01; 2958465 is
  // 9999-12-31, so 2958466 is the first day past the range. Among the custom numbers, -1.9 loses
  // its fraction and becomes -1, while 1.2345 is rounded to three decimals, 1.235. Raw string
  // literals hold JSON escapes as they are spelled in the output; the ordinary literal for Country
  // holds real UTF-8 instead.
  const std::vector<Row> rows = {
      {"a new record's zeros are numbers",
       none,
       {},
       {R"("Number":0)", R"("Checked":false)", R"("Date":null)", R"("Rating":0.0)", R"("Year":0)",
        R"("Disks":0)", R"("ColorTag":0)", R"("OriginalTitle":"")"}},
      {"-1 is not set",
       [](MovieRecord& m) {
         // Minus one marks these six fields as unset, and they come out as null.
         m.rating = m.year = m.length = m.video_bitrate = m.audio_bitrate = m.disks = -1;
         // Number has no such mark: the same -1 is expected back as a number.
         m.number = -1;
       },
       {},
       {R"("Rating":null)", R"("Year":null)", R"("Length":null)", R"("VideoBitrate":null)",
        R"("AudioBitrate":null)", R"("Disks":null)", R"("Number":-1)"}},
      {"other negatives stay numbers",
       [](MovieRecord& m) {
         // One below the unset mark, to show that the export tests for exactly -1 and not for
         // negative values in general.
         m.year = -2;
         // Ratings are stored in tenths of a point, so -5 is written as -0.5 and 75 as 7.5.
         m.rating = -5;
         // The expected ColorTag is -1, not -14: this field is not written as it is stored. It
         // also shows that -1 is an ordinary number here and not turned into null.
         m.color_tag = -14;
       },
       {},
       {R"("Year":-2)", R"("Rating":-0.5)", R"("ColorTag":-1)"}},
      {"ratings are points, exact", [](MovieRecord& m) { m.rating = 75; }, {}, {R"("Rating":7.5)"}},
      {"the largest ratings",
       [](MovieRecord& m) { m.rating = INT_MIN; },
       {},
       {R"("Rating":-214748364.8)"}},
      {"ten points", [](MovieRecord& m) { m.rating = 100; }, {}, {R"("Rating":10.0)"}},
      {"day 2", [](MovieRecord& m) { m.date = 2; }, {}, {R"("Date":"1900-01-01")"}},
      {"day 36526", [](MovieRecord& m) { m.date = 36526; }, {}, {R"("Date":"2000-01-01")"}},
      {"negative day", [](MovieRecord& m) { m.date = -5; }, {}, {R"("Date":null)"}},
      {"a day after 9999", [](MovieRecord& m) { m.date = 2958466; }, {}, {R"("Date":null)"}},
      {"any non-zero Checked byte",
       [](MovieRecord& m) { m.checked = 2; },
       {},
       {R"("Checked":true)"}},
      {"texts are escaped by the library",
       [](MovieRecord& m) {
         // The explicit length keeps the NUL inside "a\0b", which would otherwise end the string.
         // The Country literal is split because a hex escape takes all the hex digits that follow,
         // so the "a" would become part of \xf1. Byte 0x81 has no character in windows-1252 and is
         // expected as U+FFFD.
         m.Text(Field::OriginalTitle, "a\"b\\c\x01")
             .Text(Field::Description, "one\r\ntwo")
             .Text(Field::Comments, std::string("a\0b", 3))
             .Text(Field::Country,
                   "Espa\xf1"
                   "a \x81");
       },
       {},
       {R"("OriginalTitle":"a\"b\\c\u0001")", R"("Description":"one\r\ntwo")",
        R"("Comments":"a\u0000b")", "\"Country\":\"Espa\u00f1a \ufffd\""}},
      {"custom values by type",
       none,
       {"yes", "3/14/05", "42", "VHS", "2", " s ", "a\r\nb", "http://x/?a=\"1\""},
       {R"("B":true)", R"("D":"2005-03-14")", R"("I":42)", R"("L":"VHS")", R"("R":2)",
        R"("S":" s ")", R"("T":"a\r\nb")", R"("U":"http://x/?a=\"1\"")"}},
      {"custom values that read as nothing are null, a stored false is false",
       none,
       {"False", "Today", "abc", "", "x", "", "", ""},
       {R"("B":false)", R"("D":null)", R"("I":null)", R"("L":null)", R"("R":null)", R"("S":null)",
        R"("T":null)", R"("U":null)"}},
      {"custom numbers as normalised",
       none,
       {"0", "2/30/05", "-1.9", "", "1.2345", "", "", ""},
       {R"("B":false)", R"("D":null)", R"("I":-1)", R"("R":1.235)"}},
      {"custom dates keep a four-digit year whatever the short date format",
       none,
       {"-1", "1/1/1950", "", "", "", "", "", ""},
       {R"("B":false)", R"("D":"1950-01-01")"}},
      {"the last day a date can have",
       none,
       {"", "12/31/9999", "", "", "", "", "", ""},
       {R"("D":"9999-12-31")"}},
      {"a year past 2099",
       none,
       {"", "12/31/2100", "", "", "", "", "", ""},
       {R"("D":"2100-12-31")"}},
      {"only an empty boolean is not set", none, {"", "", "", "", "", "", "", ""}, {R"("B":null)"}},
      {"large reals", none, {"", "", "", "", "-1.5E20", "", "", ""}, {R"("R":-1.5E20)"}},
      {"a price as stored", none, {"", "", "", "", "6.99", "", "", ""}, {R"("R":6.99)"}},
      {"zeros of the whole part stay", none, {"", "", "", "", "100.0", "", "", ""}, {R"("R":100)"}},
      {"a tenth", none, {"", "", "", "", "0.10", "", "", ""}, {R"("R":0.1)"}},
      {"zero", none, {"", "", "", "", "-0.0001", "", "", ""}, {R"("R":0)"}},
      {"E form from a large number",
       none,
       {"", "", "", "", "1000000000000000000", "", "", ""},
       {R"("R":1E18)"}},
      {"a real and a date in a comma locale",
       none,
       {"", "31/12/2003", "", "", "2,5", "", "", ""},
       {R"("D":"2003-12-31")", R"("R":2.5)"},
       &CommaLocale()},
      {"a point is no decimal separator there",
       none,
       {"", "", "", "", "2.5", "", "", ""},
       {R"("R":null)"},
       &CommaLocale()},
      {"no picture", none, {}, {R"("picture":null)"}},
      {"a picture name without bytes",
       [](MovieRecord& m) { m.picture_name = "c.jpg"; },
       {},
       {R"("picture":{"name":"c.jpg","size":0,"file":null})"}},
      {"picture bytes without a name",
       [](MovieRecord& m) { m.picture = "abc"; },
       {},
       {R"("picture":{"name":"","size":3,"file":null})"}},
  };
  for (const Row& row : rows) {
    MovieRecord movie;
    row.set(movie);
    const Custom& c = row.custom;
    // The order is by tag, not that of EveryType. A swap here would give a text to a definition of
    // another type.
    movie.custom_values = {c.b, c.d, c.i, c.l, c.r, c.s, c.t, c.u};
    const std::string bytes =
        CatalogBuilder(41).Properties().Definitions(EveryType()).Movie(movie).Bytes();
    const std::string json = ExportBytes(bytes, "json", *row.locale).text;
    // The member search below would also succeed in broken JSON, so the text has to parse as well.
    // This is an EXPECT, which lets the remaining rows run after a failure.
    EXPECT_TRUE(ParseJson(json).IsObject()) << row.label;
    for (const std::string_view member : row.members) {
      EXPECT_TRUE(HasMember(json, member)) << row.label << ": " << member << "\nin " << json;
    }
  }
}

// One definition gets a different value in each numbered slot, so that two slots exchanged by the
// reader or the writer show up. The others keep their defaults, apart from the default value of D.
TEST(JsonExportTest, DefinitionsAreWrittenWhole) {
  DefinitionRecord list;
  list.tag = "Medium";
  // Name and tag differ on purpose: "column" is expected to follow the name, "key" to follow the
  // tag. D has no name, and there the column falls back to "D".
  list.name = "Medium \xe9";
  // In capitals, where the other definitions write ftList; both have to give "list".
  list.type_name = "FTLIST";
  list.default_value = "VHS";
  // VHS is listed twice and must come back twice, in the stored order.
  list.list_values = {"VHS", "DVD", "VHS"};
  list.extra_text_a = "a";
  list.extra_text_b = "b";
  list.extra_text_c = "c";
  list.option_a = 1;
  list.option_b = 2;
  list.option_c = 3;
  list.option_d = 4;
  // Only the first byte is expected as the separator; the 9s after it must not reach the output.
  list.separator_slot = {';', 9, 9, 9};
  list.list_options = {5, 6, 7, 8};
  std::vector<DefinitionRecord> definitions = EveryType();
  // Added at the end, yet expected between L and R in the list of types below, since the export
  // orders by tag.
  definitions.push_back(list);
  // Stored in lower case and expected as "Today", so the default of a date is normalised on the
  // way out.
  definitions[6].default_value = "today";  // D
  const std::string json = ExportBytes(CatalogBuilder(41)
                                           .Properties("A", "B", "C", "D\xe9")
                                           .Definitions(definitions, "first", "second")
                                           .Bytes())
                               .text;
  const rapidjson::Document document = ParseJson(json);
  ASSERT_TRUE(document.IsObject());
  EXPECT_TRUE(HasMember(json, R"("format_version":"4.1")"));
  EXPECT_TRUE(HasMember(
      json,
      "\"catalog\":{\"text_a\":\"A\",\"text_b\":\"B\",\"text_c\":\"C\",\"text_d\":\"D\u00e9\"}"));
  EXPECT_TRUE(HasMember(json, R"("text_a":"first","text_b":"second")"));
  // The fragment runs from the opening to the closing brace, so it fixes the order of the members
  // too and leaves no room for an extra one.
  EXPECT_TRUE(HasMember(json,
                        "{\"tag\":\"Medium\",\"key\":\"Medium\",\"column\":\"Medium \u00e9\","
                        "\"tag_bytes\":\"Medium\","
                        "\"name\":\"Medium \u00e9\",\"type\":\"list\","
                        "\"default_value\":\"VHS\",\"list_values\":[\"VHS\",\"DVD\",\"VHS\"],"
                        "\"separator\":\";\",\"options\":[1,2,3,4],\"list_options\":[5,6,7,8],"
                        "\"extra_texts\":[\"a\",\"b\",\"c\"]}"));
  EXPECT_TRUE(
      HasMember(json, R"("tag":"D","key":"D","column":"D","tag_bytes":"D","name":"","type":"date",)"
                      R"("default_value":"Today")"));
  const rapidjson::Value& all = document["custom_fields"]["definitions"];
  std::vector<std::string_view> types;
  for (const auto& definition : all.GetArray())
    types.push_back(fixture::StringOf(definition["type"]));
  // "list" stands twice: once for L and once for Medium, whose tag sorts after L and before R.
  EXPECT_EQ(types, (std::vector<std::string_view>{"boolean", "date", "integer", "list", "list",
                                                  "real", "string", "text", "url"}));
  // This catalog has no movies; the array is still written over two lines, with the closing
  // bracket at the start of the second.
  EXPECT_TRUE(HasMember(json, R"("movies":[)"
                              "\n"
                              R"(],"damaged_tail":null)"));
}

// The independent table of windows-1252 for 0x80 to 0x9F; 0 where it defines
// no character.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes code points below 0x10000, which covers what Windows1252 can return: the table's
// characters, the bytes themselves and U+FFFD. It is written by hand so that the expected texts do
// not come from the converter under test. Zero gives one NUL byte, not an empty string.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For 0xE9 the upper bits are 3 and the lower six 0x29, which gives the bytes 0xC3 0xA9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // For 0x20AC the three parts are 0x2, 0x02 and 0x2C, which gives the bytes 0xE2 0x82 0xAC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// Bytes outside 0x80 to 0x9F are their own code points. Inside it the table decides: 0x80 gives
// 0x20AC, while 0x81 finds a 0 and gives U+FFFD. The parameter is unsigned because a plain char
// above 0x7F may be negative and would miss the range; callers cast first.
char32_t Windows1252(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) {
    const char32_t c = kWindows1252High[byte - 0x80];
    return c == 0 ? 0xFFFD : c;
  }
  return byte;
}

// Every byte, next to the characters JSON escapes, reads back from the JSON
// as the character windows-1252 gives it, and only undefined bytes are counted.
// Every custom value keeps a member of its own, whatever its tag converts to.
TEST(JsonExportTest, TagsThatConvertAlikeAreDistinctKeys) {
  // Bytes 0x81 and 0x8D are both undefined in windows-1252, so the first two tags convert to the
  // same U+FFFD.
  std::vector<DefinitionRecord> clash(4);
  clash[0].tag = "\x81";
  clash[1].tag = "\x8d";
  clash[2].tag = "\\x8D";  // the text the second one would take
  clash[3].tag = "\x81";   // the same bytes again: one definition
  MovieRecord movie;
  // Three values for four definitions, as the repeated tag adds no value of its own. They go to
  // the tags in byte order: the backslash, 0x5C, is below 0x81 and 0x8D, so the ASCII tag takes
  // "one".
  movie.custom_values = {"one", "two", "three"};
  const std::string json =
      ExportBytes(CatalogBuilder(41).Properties().Definitions(clash).Movie(movie).Bytes()).text;
  const rapidjson::Document document = ParseJson(json);
  ASSERT_TRUE(document.IsObject());
  const rapidjson::Value& custom = document["movies"][0]["custom"];
  std::map<std::string, std::string> members;
  for (const auto& member : custom.GetObject()) {
    members[std::string(fixture::StringOf(member.name))] =
        std::string(fixture::StringOf(member.value));
  }
  // Counted on the parsed object, because RapidJSON keeps members with equal names while the map
  // above would merge them. The second U+FFFD tag is kept apart by the suffix " (2)".
  EXPECT_EQ(custom.MemberCount(), 3u);
  // The values are in the registry's order, where the ASCII tag comes first.
  EXPECT_EQ(members,
            (std::map<std::string, std::string>{
                {"\\x8D", "one"}, {"\xEF\xBF\xBD", "two"}, {"\xEF\xBF\xBD (2)", "three"}}));
}

TEST(JsonExportTest, EveryTextReadsBackAsWritten) {
  CatalogBuilder catalog(41);
  std::vector<DefinitionRecord> definitions(1);
  // The tag becomes a member name, so the conversion to UTF-8 has to work for names as well as for
  // values.
  definitions[0].tag = "Pr\xe9t";
  catalog.Properties("\"\\\x7f").Definitions(definitions);
  std::vector<std::string> expected;
  std::vector<std::string> expected_long;
  // An int, since a char counter could not reach 256 and the loop would never end.
  for (int byte = 0; byte < 256; ++byte) {
    const char b = static_cast<char>(byte);
    MovieRecord movie;
    // The byte stands twice, beside a NUL, a quote and a backslash. The length of 3 is given
    // because the literal starts with the NUL.
    movie.Text(Field::OriginalTitle, std::string("<") + b + std::string("\0\"\\", 3) + b + ">");
    // The byte again inside a long run of non-ASCII text, past any 16-byte block.
    movie.Text(Field::Description, std::string(37, '\xe9') + b + std::string(40, '\xff'));
    movie.custom_values = {std::string(1, b) + "v"};
    catalog.Movie(movie);
    const std::string c = Utf8(Windows1252(static_cast<unsigned char>(byte)));
    expected.push_back("<" + c + std::string("\0\"\\", 3) + c + ">");
    std::string long_text;
    for (int i = 0; i < 37; ++i) long_text += "\u00e9";
    long_text += c;
    for (int i = 0; i < 40; ++i) long_text += "\u00ff";
    expected_long.push_back(long_text);
  }
  const auto exported = ExportBytes(catalog.Bytes());
  // Five bytes have no character: 0x81, 0x8D, 0x8F, 0x90 and 0x9D. Each is stored four times,
  // twice in the title and once each in the description and the custom value, so 20 replacements
  // are counted.
  EXPECT_EQ(exported.replaced, 5u * 4);
  const rapidjson::Document document = ParseJson(exported.text);
  ASSERT_TRUE(document.IsObject());
  EXPECT_EQ(fixture::StringOf(document["catalog"]["text_a"]), "\"\\\x7f");
  const rapidjson::Value& movies = document["movies"];
  // An ASSERT, because the loop below indexes the array up to 255.
  ASSERT_EQ(movies.Size(), 256u);
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_TRUE(fixture::StringOf(movies[byte]["OriginalTitle"]) == expected[byte]) << byte;
    EXPECT_TRUE(fixture::StringOf(movies[byte]["Description"]) == expected_long[byte]) << byte;
    const rapidjson::Value& custom = movies[byte]["custom"];
    // Checked before the lookup, as RapidJSON's operator[] asserts when the name is absent.
    ASSERT_TRUE(custom.HasMember("Pr\u00e9t")) << byte;
    EXPECT_TRUE(fixture::StringOf(custom["Pr\u00e9t"]) ==
                Utf8(Windows1252(static_cast<unsigned char>(byte))) + "v")
        << byte;
  }
}

// A text longer than the pieces it is escaped in reads back whole: escapes and
// characters of two bytes fall on every boundary between pieces.
TEST(JsonExportTest, LongTextsReadBackAsWritten) {
  std::string stored;
  std::string expected;
  // The loop ends by stored bytes, 716800 of them; `expected` grows faster, since the bytes from
  // 0x80 on take two or three in UTF-8.
  for (int i = 0; stored.size() < 700 * 1024; ++i) {
    const char byte = static_cast<char>(i % 256);
    stored += byte;
    expected += Utf8(Windows1252(static_cast<unsigned char>(byte)));
    // As 3 and 256 share no factor, each byte value is followed by the extra pair once in 768
    // steps. The mix of lengths repeats only after 1280 stored bytes.
    if (i % 3 == 0) {
      stored += "\xe9\"";
      expected += "\u00e9\"";
    }
  }
  // Two long texts in one movie: each is converted into a buffer of its own.
  MovieRecord movie;
  movie.Text(Field::Comments, stored);
  // The extra character in front shifts everything after it, so that a boundary between pieces
  // falls at a different point of the same text than it does in Comments.
  movie.Text(Field::Description, "\xe9" + stored);
  const std::string bytes = CatalogBuilder(41).Properties().Definitions({}).Movie(movie).Bytes();
  for (const std::string_view format : {"json", "jsonl"}) {
    const std::string text = ExportBytes(bytes, format).text;
    const rapidjson::Document document = ParseJson(text);
    // With a single movie the JSON Lines output is one line, which parses as the movie itself,
    // without a document around it.
    const rapidjson::Value& read = format == "json" ? document["movies"][0] : document;
    EXPECT_TRUE(fixture::StringOf(read["Comments"]) == expected) << format;
    EXPECT_TRUE(fixture::StringOf(read["Description"]) == "\u00e9" + expected) << format;
  }
}

// JSON Lines holds the document's movies, one per line and nothing else;
// --info -f json holds its catalog and definitions under the document's names.
TEST(JsonExportTest, JsonLinesHoldTheMoviesAndTheSummaryTheRest) {
  const std::string sample = fixture::ReadFile(KRX_SOURCE_DIR "/examples/sample.krx");
  // The cut leaves a last record that can't be read whole, which gives a damaged tail to compare.
  // The last catalog, of an older format, has no movies and so must give no lines at all.
  const std::vector<std::pair<std::string_view, std::string>> catalogs = {
      {"sample", sample},
      {"sample cut inside its last record", sample.substr(0, sample.size() - 7)},
      {"no movies, 3.1", CatalogBuilder(31).Properties("x").Bytes()},
  };
  fixture::TempDir dir;
  for (const auto& [label, bytes] : catalogs) {
    rapidjson::Document document = ParseJson(ExportBytes(bytes, "json").text);
    const std::vector<std::string> lines = fixture::Lines(ExportBytes(bytes, "jsonl").text);
    ASSERT_TRUE(document.IsObject()) << label;
    const rapidjson::Value& movies = document["movies"];
    // An ASSERT, since the loop takes one line for each movie and would read past the end if there
    // were fewer.
    ASSERT_EQ(lines.size(), movies.Size()) << label;
    for (rapidjson::SizeType i = 0; i < movies.Size(); ++i) {
      // RapidJSON compares objects without regard to the order of their members, so this checks
      // names and values only.
      EXPECT_TRUE(ParseJson(lines[i]) == movies[i]) << label << " movie " << i;
    }
    fixture::WriteFile(dir / "c.krx", bytes);
    const auto info = fixture::RunKrxExport({dir / "c.krx", "--info", "-f", "json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const rapidjson::Document summary = ParseJson(info.out);
    ASSERT_TRUE(summary.IsObject()) << label;
    // A member of both means the same in both.
    std::vector<std::string_view> shared;
    for (auto member = summary.MemberBegin(); member != summary.MemberEnd(); ++member) {
      const std::string_view name = fixture::StringOf(member->name);
      // The summary may hold members that the document lacks, such as movie_count. The exact list
      // below keeps this skip from hiding a shared member that was renamed or dropped.
      if (!document.HasMember(member->name)) continue;
      shared.push_back(name);
      EXPECT_TRUE(member->value == document[member->name]) << label << ": " << name;
    }
    EXPECT_EQ(shared, (std::vector<std::string_view>{"format_version", "catalog", "custom_fields",
                                                     "damaged_tail"}))
        << label;
    // The count has a name of its own, because "movies" is an array in the document. For the cut
    // sample it must equal the number of movies that were exported.
    EXPECT_EQ(summary["movie_count"].GetUint64(), movies.Size()) << label;
  }
}

TEST(JsonExportTest, SampleCatalogGivesTheCheckedInFiles) {
  for (const std::string_view format : {"json", "jsonl"}) {
    const auto result = fixture::RunKrxExport(
        {KRX_SOURCE_DIR "/examples/sample.krx", "--format", std::string(format)});
    EXPECT_EQ(result.status, 0) << result.err;
    // The run must also be silent: a warning fails the test even when the output is right.
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == fixture::ReadFile(KRX_SOURCE_DIR "/tests/export/expected/sample." +
                                                std::string(format)))
        << "compare with: krxexport -f " << format << " examples/sample.krx";
  }
}

}  // namespace
}  // namespace krx

namespace krx {
namespace {

// Random catalogs read in the date and number settings of several locales:
// each custom value the export gives is the value stored, typed.
TEST(JsonExportTest, RandomCustomValuesAgreeWithTheStoredOnesInEveryLocale) {
  // The settings that each locale's radix and short date format give.
  struct Named {
    const char* name;
    LocaleSettings settings;
  };
  // Between them the settings cover a decimal comma and a point, three date separators, two-digit
  // and four-digit years, the year in front, and literal text in quotes between the parts of a
  // date.
  const Named locales[] = {
      {"C", {".", "/", "mm/dd/yy"}},
      {"en_GB", {".", "/", "dd/mm/yy"}},
      {"de_DE", {",", ".", "dd/mm/yyyy"}},
      {"fr_FR", {",", "/", "dd/mm/yyyy"}},
      {"sv_SE", {",", "-", "yyyy/mm/dd"}},
      {"ja_JP", {".", "/", "yyyy\"\xE5\xB9\xB4\"mm\"\xE6\x9C\x88\"dd\"\xE6\x97\xA5\""}},
  };
  std::vector<DefinitionRecord> definitions(4);
  // In tag order, which is also the order of custom_values and of the arrays in `expected`, so one
  // index serves all three.
  const char* types[][2] = {
      {"B", "ftBoolean"}, {"D", "ftDate"}, {"I", "ftInteger"}, {"R", "ftReal"}};
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    definitions[i].tag = types[i][0];
    definitions[i].type_name = types[i][1];
  }
  // The text as stored, and the JSON it must give. "-1" is false although "1" is true, and only
  // the empty text is null.
  const std::pair<const char*, const char*> booleans[] = {
      {"True", "true"}, {"False", "false"}, {"0", "false"}, {"-1", "false"},
      {"yes", "true"},  {"1", "true"},      {"", "null"}};
  // A fixed start makes the catalogs the same in each run, so a failure can be repeated from its
  // locale and movie number.
  std::uint32_t seed = 12345;
  // A linear congruential generator on 32-bit arithmetic that wraps. The low bits of such a
  // sequence repeat after few steps, so eight are shifted out before the remainder is taken.
  // Results run from 0 to below - 1, and `below` must not be 0. The state carries on from one
  // locale to the next, so each gets other values.
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (const Named& named : locales) {
    Locale locale = Locale::Fallback(2026);
    locale.settings = named.settings;
    // Stored dates carry four-digit years, whatever the short format shows,
    // and no literal text (a year-first catalog stores "2005/03/14").
    LocaleSettings stored_format = locale.settings;
    // Only the copy is changed: the export still reads with the locale's own format, quoted text
    // included, and has to accept dates stored in this plainer form.
    if (stored_format.short_date_format.find('"') != std::string::npos) {
      stored_format.short_date_format = "yyyy/mm/dd";
    }
    // "dd/mm/yy" becomes "dd/mm/yyyy". The find for "yy" can't fail, as each format in the table
    // holds at least two y's.
    if (stored_format.short_date_format.find("yyyy") == std::string::npos) {
      stored_format.short_date_format.replace(stored_format.short_date_format.find("yy"), 2,
                                              "yyyy");
    }
    CatalogBuilder builder(41);
    builder.Properties().Definitions(definitions);
    std::vector<std::array<std::string, 4>> expected;  // B, D, I, R as JSON texts
    for (int m = 0; m < 200; ++m) {
      const auto& boolean = booleans[next(std::size(booleans))];
      // Years run from 1601 to 9999. Days stop at 28, so each combination is a real date whatever
      // the month. The braces fix the order of the three draws from left to right, which plain
      // function arguments would not.
      const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(1601 + next(8399))),
                                             std::chrono::month(1 + next(12)),
                                             std::chrono::day(1 + next(28))};
      // Cast before the subtraction, which in unsigned arithmetic would wrap around for half of
      // the draws. The range is -1000000 to 999999.
      const std::int32_t integer = static_cast<std::int32_t>(next(2000000)) - 1000000;
      const std::uint32_t whole = next(100000);
      const std::uint32_t thousandths = next(1000);
      char fraction[4];
      // Padded to three digits, so 7 thousandths are "007" and not seven tenths. Three digits and
      // the NUL fill the buffer exactly.
      std::snprintf(fraction, sizeof fraction, "%03u", thousandths);
      MovieRecord movie;
      movie.custom_values = {boolean.first, FormatDate(date, stored_format),
                             std::to_string(integer),
                             std::to_string(whole) + locale.settings.decimal_separator + fraction};
      builder.Movie(movie);
      char iso[16];
      // The quotes are part of the text, because the value is compared as JSON further down.
      std::snprintf(iso, sizeof iso, "\"%04d-%02u-%02u\"", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
      // The decimals as stored, without the zeros that end them.
      std::string real = std::to_string(whole) + "." + fraction;
      // The point stops the search, so zeros of the whole part are kept: "100.000" becomes "100."
      // and then "100", while "6.990" becomes "6.99".
      real.erase(real.find_last_not_of('0') + 1);
      if (real.back() == '.') real.pop_back();
      expected.push_back({boolean.second, iso, std::to_string(integer), real});
    }
    const rapidjson::Document document =
        ParseJson(ExportBytes(builder.Bytes(), "json", locale).text);
    ASSERT_TRUE(document.IsObject()) << named.name;
    const rapidjson::Value& movies = document["movies"];
    ASSERT_EQ(movies.Size(), expected.size()) << named.name;
    for (rapidjson::SizeType m = 0; m < movies.Size(); ++m) {
      const rapidjson::Value& custom = movies[m]["custom"];
      // GetDouble asserts on a value that is no number, so a null has to stop the test here.
      ASSERT_TRUE(custom["R"].IsNumber()) << named.name << ", movie " << m;
      EXPECT_DOUBLE_EQ(custom["R"].GetDouble(), std::stod(expected[m][3]))
          << named.name << ", movie " << m;
      // The real at index 3 was compared as a number above. The other three are written back to
      // JSON, which lets one comparison cover true, false, null, quoted dates and integers.
      for (std::size_t i = 0; i < 3; ++i) {
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        custom[types[i][0]].Accept(writer);
        EXPECT_EQ(std::string(text.GetString()), expected[m][i])
            << named.name << ", movie " << m << ", " << types[i][0];
      }
    }
  }
}

}  // namespace
}  // namespace krx
