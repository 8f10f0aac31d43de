#include "catalog/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace krx {
namespace {

TEST(CompactTextTest, HoldsAnyBytesAndCopiesThem) {
  const std::string texts[] = {"", "a", std::string(1, '\0'), std::string("x\0y", 3),
                               std::string(100000, 'l')};
  for (const std::string& text : texts) {
    CompactText held = text;
    EXPECT_EQ(std::string_view(held), text);
    EXPECT_EQ(held.size(), text.size());
    EXPECT_EQ(held.empty(), text.empty());
    CompactText copy = held;
    held = "changed";
    EXPECT_EQ(copy, text) << "a copy keeps its own bytes";
    CompactText moved = std::move(copy);
    EXPECT_EQ(moved.str(), text);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(std::string_view(moved), "");
  }
}

}  // namespace
}  // namespace krx
