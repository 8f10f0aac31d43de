#include "platform/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krx {
namespace {

using namespace std::literals;

int Sign(int value) { return (value > 0) - (value < 0); }

// Catalog strings are Windows-1252 bytes.
constexpr std::string_view kEAcute = "\xE9";         // é
constexpr std::string_view kCapitalEAcute = "\xC9";  // É

struct OrderCase {
  std::string_view a;
  std::string_view b;
  int expected;  // sign of the comparison
};

void ExpectOrder(const Collator& collator, const std::vector<OrderCase>& cases) {
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
    EXPECT_EQ(Sign(collator.Compare(c.a, c.b)), c.expected);
    EXPECT_EQ(Sign(collator.Compare(c.b, c.a)), -c.expected);
    const std::string key_a = collator.SortKey(c.a);
    const std::string key_b = collator.SortKey(c.b);
    EXPECT_EQ(Sign(key_a.compare(key_b)), c.expected);
  }
}

TEST(CollatorTest, IgnoresCaseAndKeepsAccents) {
  const std::string long_lower(300, 'a');
  const std::string long_upper(300, 'A');
  const std::string long_other = long_lower + "b";
  const std::string long_other_upper = long_upper + "C";
  for (const char* name : {"", "C", "POSIX", "C.UTF-8", "en_US.UTF-8", "de_DE@euro", "fr_FR"}) {
    SCOPED_TRACE(name);
    const Collator collator(name);
    ExpectOrder(collator, {
                              {"Genre", "GENRE", 0},
                              {"genre", "Genre", 0},
                              {"Genre", "Genres", -1},
                              {"", "", 0},
                              {"", "a", -1},
                              {"e", kEAcute, -1},
                              {kEAcute, kCapitalEAcute, 0},
                              {"\x8A", "\x9A", 0},  // Š and š
                              {"\x9F", "\xFF", 0},  // Ÿ and ÿ
                              {"\x8C", "\x9C", 0},  // Œ and œ
                              {"alpha", "Beta", -1},
                              {"Beta", "Zeta", -1},
                              {"alpha", "Zeta", -1},
                              {long_lower, long_upper, 0},
                              {long_other, long_other_upper, -1},
                          });
  }
}

TEST(CollatorTest, TheZeroByteAndTheSoftHyphenAreNothing) {
  const Collator collator;
  ExpectOrder(collator, {
                            {"a\0b"sv, "ab", 0},
                            {"Genre\0"sv, "Genre", 0},
                            {"\0"sv, ""sv, 0},
                            {"\0\xAD\0"sv, ""sv, 0},
                            {"co\xADop", "coop", 0},
                            {"a\0b"sv, "a\0c"sv, -1},
                            {"a\0B"sv, "a\0b"sv, 0},
                            {"a\0b"sv, "a-b", -1},
                            // A byte the code page leaves undefined is a symbol.
                            {"\x81", "", 1},
                            {"x\x81", "x", 1},
                        });
  // Undefined bytes differ from each other, alone or after other text.
  const std::string_view undefined[] = {"\x81", "\x8D", "\x8F", "\x90", "\x9D"};
  for (const std::string_view prefix : {""sv, "Genre"sv}) {
    for (const std::string_view a : undefined) {
      for (const std::string_view b : undefined) {
        const std::string text_a = std::string(prefix) + std::string(a);
        const std::string text_b = std::string(prefix) + std::string(b);
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(static_cast<unsigned char>(a[0])) << " vs "
                     << static_cast<int>(static_cast<unsigned char>(b[0])));
        EXPECT_EQ(collator.Compare(text_a, text_b) == 0, a == b);
        EXPECT_EQ(collator.SortKey(text_a) == collator.SortKey(text_b), a == b);
      }
    }
  }
}

// One measured comparison of Windows: a, b and the sign of comparing them.
struct MeasuredPair {
  std::string a;
  std::string b;
  int expected;
  int line;
};

// Undoes the table's escapes: \xHH is the byte HH.
std::string Unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Reads a table the probe wrote: '#' lines are comments, every other line is
// "a<TAB>relation<TAB>b". A malformed line fails the test that reads it.
std::vector<MeasuredPair> ReadMeasuredPairs(const std::string& path, std::string& locale) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<MeasuredPair> pairs;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("# locale ")) locale = line.substr(9, line.find(',') - 9);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    const std::string relation =
        tab2 == std::string::npos ? "" : line.substr(tab1 + 1, tab2 - tab1 - 1);
    if (relation != "<" && relation != "=" && relation != ">") {
      ADD_FAILURE() << path << ":" << number << ": malformed line";
      continue;
    }
    const int expected = relation == "<" ? -1 : (relation == "=" ? 0 : 1);
    pairs.push_back(
        {Unescape(line.substr(0, tab1)), Unescape(line.substr(tab2 + 1)), expected, number});
  }
  return pairs;
}

std::string Escaped(std::string_view bytes) {
  std::ostringstream out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      out << c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
    }
  }
  return out.str();
}

// The locales whose comparison was measured on Windows (see collation_probe/):
// the table windows-<locale>.txt, measured under the Windows locale of that
// name, and the code page Windows read the bytes in.
struct MeasuredLocale {
  const char* windows_name;
  const char* code_page;
};

const MeasuredLocale kMeasuredLocales[] = {
    {"en-US", "windows-1252"}, {"de-DE", "windows-1252"}, {"sv-SE", "windows-1252"},
    {"da-DK", "windows-1252"}, {"nb-NO", "windows-1252"}, {"fi-FI", "windows-1252"},
    {"ja-JP", "windows-932"},  {"zh-CN", "windows-936"},  {"ko-KR", "windows-949"},
    {"ru-RU", "windows-1251"}, {"pl-PL", "windows-1250"}, {"el-GR", "windows-1253"},
    {"tr-TR", "windows-1254"},
};

void PrintTo(const MeasuredLocale& measured, std::ostream* out) { *out << measured.windows_name; }

class MeasuredLocaleTest : public testing::TestWithParam<MeasuredLocale> {};

#ifdef _WIN32
constexpr std::string_view kBackend = "windows";
#else
constexpr std::string_view kBackend = "posix";
#endif

// The lines of a table that this backend does not reproduce yet, from
// collation_probe/known-differences.txt.
std::set<int> KnownDifferences(std::string_view windows_name) {
  std::ifstream in(std::string(KRX_SOURCE_DIR) +
                   "/tests/platform/collation_probe/known-differences.txt");
  EXPECT_TRUE(in) << "cannot read known-differences.txt";
  std::set<int> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string backend;
    std::string locale;
    int number = 0;
    if (!(fields >> backend >> locale >> number)) {
      ADD_FAILURE() << "known-differences.txt: malformed line: " << line;
      continue;
    }
    if (backend == kBackend && locale == windows_name) lines.insert(number);
  }
  return lines;
}

// Every measured pair: equality and order, both ways round, through Compare
// and through the sort keys, under the collation of the POSIX name of the
// locale the table was measured in; but for the rows this backend is known
// not to reproduce yet, which must still differ.
TEST_P(MeasuredLocaleTest, AgreesWithWindowsOnEveryPair) {
  const MeasuredLocale& measured = GetParam();
  std::string measured_locale;
  const std::vector<MeasuredPair> pairs =
      ReadMeasuredPairs(std::string(KRX_SOURCE_DIR) + "/tests/platform/collation_probe/windows-" +
                            measured.windows_name + ".txt",
                        measured_locale);
  ASSERT_GT(pairs.size(), 1000u);
  EXPECT_EQ(measured_locale, measured.windows_name);
  std::string locale_name = std::string(measured.windows_name) + ".UTF-8";
  locale_name[2] = '_';

  const Collator collator(locale_name);
  EXPECT_EQ(collator.code_page(), measured.code_page);
  const std::set<int> known = KnownDifferences(measured.windows_name);
  int mismatches = 0;
  std::string first_mismatches;
  for (const MeasuredPair& p : pairs) {
    const int forward = Sign(collator.Compare(p.a, p.b));
    const int backward = Sign(collator.Compare(p.b, p.a));
    const int by_key = Sign(collator.SortKey(p.a).compare(collator.SortKey(p.b)));
    const bool holds = forward == p.expected && backward == -p.expected && by_key == p.expected;
    if (known.contains(p.line)) {
      EXPECT_FALSE(holds) << "line " << p.line << " now holds: take it off known-differences.txt";
      continue;
    }
    if (holds) continue;
    if (++mismatches <= 40) {
      first_mismatches += "line " + std::to_string(p.line) + ": '" + Escaped(p.a) + "' vs '" +
                          Escaped(p.b) + "': Windows " + std::to_string(p.expected) + ", Compare " +
                          std::to_string(forward) + ", keys " + std::to_string(by_key) + "\n";
    }
  }
  EXPECT_EQ(mismatches, 0) << first_mismatches;
}

INSTANTIATE_TEST_SUITE_P(Tables, MeasuredLocaleTest, testing::ValuesIn(kMeasuredLocales),
                         [](const testing::TestParamInfo<MeasuredLocale>& info) {
                           std::string name = info.param.windows_name;
                           name[2] = '_';
                           return name;
                         });

// The tag a page names for the collation: POSIX and Windows names alike,
// without code set or modifier; the C locales have none.
TEST(CollatorTest, NamesItsLocaleAsALanguageTag) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"ru_RU.UTF-8", "ru-RU"},
                                                                 {"ja-JP", "ja-JP"},
                                                                 {"sr_RS@latin", "sr-RS"},
                                                                 {"de_DE", "de-DE"},
                                                                 {"de_DE.UTF-8@euro", "de-DE"},
                                                                 {"", ""},
                                                                 {"C", ""},
                                                                 {"C.UTF-8", ""},
                                                                 {"POSIX", ""}};
  for (const auto& [name, tag] : cases) {
    EXPECT_EQ(krx::Collator(name).language_tag(), tag) << name;
  }
}

TEST(CollatorTest, SortKeysAgreeWithCompare) {
  const Collator collator("de_DE.UTF-8");
  const std::vector<std::string> texts = {
      "",       "a",     "A",     "ab",       "aB",    "a\0b"s, "a\x81", "a\x8D", "\xE4",
      "\xC4",   "ae",    "b",     "Zeta",     "zeta",  "\x80",  "E",     "1",     "10",
      "2",      " ",     "a b",   "ab ",      "\xDF",  "ss",    "co-op", "coop",  "co'op",
      "co--op", "-coop", "coop-", "c\x01oop", "x\xB9", "x1",    "\xB9-", "\xE6",  "\xE6-",
      "a-e",    "\xBC",  "0z",    "\x99",     "tz",
  };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      SCOPED_TRACE(testing::Message() << "'" << a << "' vs '" << b << "'");
      EXPECT_EQ(Sign(collator.SortKey(a).compare(collator.SortKey(b))),
                Sign(collator.Compare(a, b)));
    }
  }
}

TEST(CollatorTest, SortsTagsByKey) {
  const Collator collator;
  std::vector<std::string> tags = {"Zeta", "alpha", "Beta", "\xC9mile", "Eve", "zebra"};
  std::sort(tags.begin(), tags.end(), [&](const std::string& a, const std::string& b) {
    return collator.SortKey(a) < collator.SortKey(b);
  });
  EXPECT_EQ(tags, (std::vector<std::string>{"alpha", "Beta", "\xC9mile", "Eve", "zebra", "Zeta"}));
}

TEST(CollatorTest, FollowsTheLocaleOfTheName) {
  // Swedish sorts z < å < ä < ö, letters of their own, as Windows does for
  // sv-SE, and keeps that over the weights the other locales take from Windows
  // (å an accented a).
  const std::string_view letters[] = {"z", "\xE5", "\xE4", "\xF6"};
  for (const char* name : {"sv_SE", "sv_SE.UTF-8", "sv_SE.ISO-8859-1@euro", "sv"}) {
    SCOPED_TRACE(name);
    const Collator collator(name);
    for (std::size_t i = 1; i < std::size(letters); ++i) {
      EXPECT_LT(collator.Compare(letters[i - 1], letters[i]), 0) << i;
      EXPECT_LT(collator.SortKey(letters[i - 1]), collator.SortKey(letters[i])) << i;
    }
    EXPECT_LT(collator.Compare("\xE5", "\xC4"), 0);
  }
  for (const char* name : {"", "C", "POSIX", "C.UTF-8", "de_DE.UTF-8", "xx_YY", "@", "."}) {
    SCOPED_TRACE(name);
    const Collator collator(name);
    for (std::size_t i = 1; i < std::size(letters); ++i) {
      EXPECT_LT(collator.Compare(letters[i], "z"), 0) << i;
    }
    EXPECT_GT(collator.Compare("\xE5", "\xE4"), 0);
  }
}

TEST(CollatorTest, MovesKeepTheCollation) {
  Collator original("sv_SE.UTF-8");
  Collator moved(std::move(original));
  EXPECT_GT(moved.Compare("\xE4", "z"), 0);
  Collator assigned;
  assigned = std::move(moved);
  EXPECT_GT(assigned.Compare("\xE4", "z"), 0);
  EXPECT_EQ(assigned.SortKey("Genre"), assigned.SortKey("GENRE"));
}

}  // namespace
}  // namespace krx
