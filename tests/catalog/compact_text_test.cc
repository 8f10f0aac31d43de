/*
 * Checks that the compact text and list types hold arbitrary bytes, compare equal to their
 * standard counterparts, and keep independent contents when copied, moved, cleared or reassigned.
 */
#include "catalog/compact_text.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace krx {
namespace {

TEST(CompactTextTest, HoldsAnyBytesAndCopiesThem) {
  // Texts with a zero byte are built with an explicit length, because a plain literal would end at
  // that byte and "x\0y" would shrink to "x".
  const std::string texts[] = {"", "a", std::string(1, '\0'), std::string("x\0y", 3),
                               std::string(100000, 'l')};
  for (const std::string& text : texts) {
    CompactText held = text;
    EXPECT_EQ(std::string_view(held), text);
    EXPECT_EQ(held.size(), text.size());
    EXPECT_EQ(held.empty(), text.empty());
    CompactText copy = held;
    // Changing the source after the copy would show up in the copy if both shared storage.
    held = "changed";
    EXPECT_EQ(copy, text) << "a copy keeps its own bytes";
    CompactText moved = std::move(copy);
    EXPECT_EQ(moved.str(), text);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(std::string_view(moved), "");
  }
}

TEST(CompactTextTest, AListHoldsItsTextsInOrderAndCopiesThem) {
  CompactList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  // An empty list must still convert to a valid span of length zero.
  EXPECT_TRUE(std::span<const std::string>(list).empty());
  list.push_back("DVD");
  list.push_back(std::string(1, '\0'));
  // The repeated "DVD" shows that the list keeps duplicates and insertion order.
  list.push_back("DVD");
  const std::vector<std::string> expected{"DVD", std::string(1, '\0'), "DVD"};
  EXPECT_EQ(list, expected);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], expected[1]);
  CompactList copy = list;
  list.push_back("VHS");
  EXPECT_EQ(copy, expected) << "a copy keeps its own texts";
  EXPECT_FALSE(copy == list);
  const std::span<const std::string> view = list;
  EXPECT_EQ(std::vector<std::string>(view.begin(), view.end()),
            (std::vector<std::string>{"DVD", std::string(1, '\0'), "DVD", "VHS"}));
  // Assigning a braced list replaces the three earlier texts and does not append.
  copy = {"a"};
  EXPECT_EQ(copy, std::vector<std::string>{"a"});
  CompactList moved = std::move(list);
  EXPECT_EQ(moved.size(), 4u);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved = {};
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace krx
