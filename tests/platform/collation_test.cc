#include "platform/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(CollatorTest, SortKeysAgreeWithCompare) {
  const Collator collator("de_DE.UTF-8");
  const std::vector<std::string> texts = {
      "",     "a",    "A",    "ab", "aB", "a\0b"s, "a\x81", "a\x8D", "\xE4", "\xC4", "ae",   "b",
      "Zeta", "zeta", "\x80", "E",  "1",  "10",    "2",     " ",     "a b",  "ab ",  "\xDF", "ss",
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
  // Swedish sorts ä after z; the root collation sorts it with a.
  const std::string_view a_umlaut = "\xE4";
  for (const char* name : {"sv_SE", "sv_SE.UTF-8", "sv_SE.ISO-8859-1@euro", "sv"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(Collator(name).Compare(a_umlaut, "z"), 0);
  }
  for (const char* name : {"", "C", "POSIX", "C.UTF-8", "de_DE.UTF-8", "xx_YY", "@", "."}) {
    SCOPED_TRACE(name);
    EXPECT_LT(Collator(name).Compare(a_umlaut, "z"), 0);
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
