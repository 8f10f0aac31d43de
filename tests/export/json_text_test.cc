// JSON strings as this program escapes them against the JSON library's own
// escaping, which the kept outputs were written with: every length around the
// word and the piece the escaping steps by, ending in plain bytes, in escapes
// and in multi-byte characters, and random texts full of what needs escaping.
#include "export/json_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace krx {
namespace {

// The library's document of an object with `text` as a key and as its value.
std::string LibraryDocument(std::string_view text) {
  JsonStringBuffer buffer;
  JsonLibraryWriter writer(buffer);
  writer.StartObject();
  writer.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  writer.Key("n");
  writer.StartArray();
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  writer.EndArray();
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::string OurDocument(std::string_view text) {
  std::string out;
  StringWriter writer(out);
  JsonOut json(writer);
  json.StartObject();
  JsonKey(json, text);
  JsonString(json, text);
  JsonKey(json, "n");
  json.StartArray();
  JsonString(json, text);
  JsonString(json, text);
  json.EndArray();
  json.EndObject();
  json.Drain();
  writer.Flush();
  return out;
}

// Where the escaping changes its step: the word, the piece, the drain.
constexpr std::size_t kThresholds[] = {8, 16, 4096, 8192, JsonOut::kDrainSize};

// Endings: plain, an escape, a control character, a character of two, three
// and four bytes of UTF-8, and a zero byte.
constexpr std::string_view kEndings[] = {"z",
                                         "\"",
                                         "\\",
                                         "\x1f",
                                         "\xc3\xa9",
                                         "\xe2\x82\xac",
                                         "\xf0\x9f\x8e\xac",
                                         std::string_view("\0", 1)};

TEST(JsonTextTest, EveryLengthAroundEachStepEscapesAsTheLibraryDoes) {
  for (const std::size_t threshold : kThresholds) {
    for (std::size_t size = threshold - 3; size <= threshold + 3; ++size) {
      for (const std::string_view ending : kEndings) {
        for (const char filler : {'a', '\n', '\xe9'}) {
          if (size < ending.size()) continue;
          std::string text(size - ending.size(), filler);
          text += ending;
          SCOPED_TRACE(std::to_string(size) + " bytes, filler " + std::to_string(filler) +
                       ", ending of " + std::to_string(ending.size()));
          ASSERT_EQ(OurDocument(text), LibraryDocument(text));
        }
      }
    }
  }
}

TEST(JsonTextTest, RandomTextsEscapeAsTheLibraryDoes) {
  // Mostly plain bytes, with what needs escaping and bytes of 0x80 and more
  // next to each other and at every place in a word.
  static constexpr char kBytes[] = "abcXYZ 09<>/\"\\\x01\x1f\t\n\v\r\b\f\x7f\x80\xbf\xc3\xa9\xff\0";
  constexpr std::string_view kAlphabet(kBytes, sizeof kBytes - 1);  // the zero byte in it
  std::mt19937 random(38);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t size = random() % (round < 1900 ? 80 : 20000);
    const unsigned plain = random() % 100;
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      text += random() % 100 < plain ? 'p' : kAlphabet[random() % kAlphabet.size()];
    }
    ASSERT_EQ(OurDocument(text), LibraryDocument(text)) << "round " << round;
  }
}

TEST(JsonTextTest, LessThanIsEscapedInEveryPieceOfALongText) {
  const std::string text =
      std::string(JsonOut::kDrainSize - 1, 'a') + "<\"" + std::string(5000, '<') + "\xc3\xa9";
  std::string out;
  StringWriter writer(out);
  JsonOut json(writer);
  json.EscapeLessThan();
  JsonString(json, text);
  json.Drain();
  writer.Flush();
  std::string expected = LibraryDocument(text);
  expected = expected.substr(expected.find(':') + 1);
  expected = expected.substr(0, expected.find(",\"n\""));
  std::string escaped;
  for (const char c : expected) escaped += c == '<' ? std::string("\\u003c") : std::string(1, c);
  EXPECT_EQ(out, escaped);
}

}  // namespace
}  // namespace krx
