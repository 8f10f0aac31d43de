// Collation where ICU answers for the system: the POSIX backend keeps bytes
// apart that the collation itself would make equal.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/collation.h"

namespace krx {
namespace {

using namespace std::literals;

int Sign(int value) { return (value > 0) - (value < 0); }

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
    EXPECT_EQ(Sign(collator.SortKey(c.a).compare(collator.SortKey(c.b))), c.expected);
  }
}

TEST(CollatorTest, DistinctBytesStayDistinct) {
  const Collator collator;
  ExpectOrder(collator, {
                            // A byte the code page leaves undefined.
                            {"\x81", "", 1},
                            {"x\x81", "x", 1},
                            // Zero bytes are ordinary bytes, not the end of the string.
                            {"a\0b"sv, "a\0c"sv, -1},
                            {"a\0B"sv, "a\0b"sv, 0},
                            {"a\0b"sv, "ab", 1},
                            {"a\0"sv, "a", 1},
                            {"\0"sv, ""sv, 1},
                            // The soft hyphen, which the collation alone would ignore.
                            {"co\xADop", "coop", 1},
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

}  // namespace
}  // namespace krx
