#include "export/names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace krx {
namespace {

struct Field {
  std::string tag_bytes;
  std::string tag;
  std::string name;
};

std::vector<FieldNames> Names(const std::vector<Field>& fields,
                              const std::vector<std::string_view>& reserved) {
  std::vector<NamedField> named;
  for (const Field& field : fields) named.push_back({field.tag_bytes, field.tag, field.name});
  return DistinctNames(named, reserved);
}

TEST(NamesTest, ClashesFallBackToTheEscapedBytesThenToASuffix) {
  struct Case {
    const char* what;
    std::vector<Field> fields;
    std::vector<std::string_view> reserved;
    std::vector<std::pair<std::string, std::string>> names;  // key, column
  };
  const Case cases[] = {
      {"distinct tags keep them; the name is the column, else the key",
       {{"a", "a", "Alpha"}, {"b", "b", ""}},
       {},
       {{"a", "Alpha"}, {"b", "b"}}},
      {"two tags that convert alike: the second takes its bytes escaped",
       {{"\x8D", "?", ""}, {"\x8E", "?", ""}},
       {},
       {{"?", "?"}, {"\\x8E", "\\x8E"}}},
      {"the escaped form taken too: a suffix",
       {{"\\x8D", "\\x8D", "one"}, {"\x8D", "?", "two"}, {"\x8D", "?", "three"}},
       {},
       {{"\\x8D", "one"}, {"?", "two"}, {"? (2)", "three"}}},
      {"a name that a standard field or an earlier column took: the key",
       {{"t1", "t1", "Title"}, {"t2", "t2", "Same"}, {"t3", "t3", "Same"}},
       {"Title", "Picture"},
       {{"t1", "t1"}, {"t2", "Same"}, {"t3", "t3"}}},
      {"a column that the key and the bytes cannot free: a suffix of the name",
       {{"x", "x", "Picture"}},
       {"Picture", "x"},
       {{"x", "Picture (2)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<FieldNames> names = Names(c.fields, c.reserved);
    ASSERT_EQ(names.size(), c.names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i].key, c.names[i].first) << i;
      EXPECT_EQ(names[i].column, c.names[i].second) << i;
    }
  }
}

// Many clashing fields make the namer grow its tables and keep many names of
// its own: every name stays distinct and readable after.
TEST(NamesTest, ManyClashesStayDistinct) {
  DistinctNamer namer({"Title"});
  std::vector<DistinctNamer::Names> names;
  const std::string tag = "?";
  std::vector<std::string> bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(std::string(1, static_cast<char>(0x80 + i % 3)));
  for (int i = 0; i < 1000; ++i) names.push_back(namer.Next({bytes[i], tag, "Title"}));
  std::set<std::string_view> keys;
  std::set<std::string_view> columns{"Title"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(keys.insert(names[i].key).second) << names[i].key;
    EXPECT_TRUE(columns.insert(names[i].column).second) << names[i].column;
  }
  EXPECT_EQ(names[0].key, "?");
  EXPECT_EQ(names[1].key, "\\x81");
  EXPECT_EQ(names[3].key, "\\x80");
  EXPECT_EQ(names[4].key, "? (2)");
  EXPECT_EQ(names[999].key, "? (997)");
  EXPECT_EQ(names[999].column, names[999].key) << "the name is taken, the key is free";
}

// Room made for the expected count, below, at and above the names given and
// around the first table's size (sixteen slots hold seven names), gives the
// names made without it: clashing tags in two-byte letters, their escaped
// bytes and suffixes included.
TEST(NamesTest, RoomForTheExpectedCountGivesTheSameNames) {
  for (const std::size_t count : {std::size_t{6}, std::size_t{7}, std::size_t{8}, std::size_t{9}}) {
    std::vector<std::string> bytes;
    std::vector<NamedField> fields;
    for (std::size_t i = 0; i < count; ++i)
      bytes.push_back(std::string(1, static_cast<char>(0xE9 + i % 2)));
    for (std::size_t i = 0; i < count; ++i)
      fields.push_back({bytes[i], "\xC3\xA9t\xC3\xA9", i % 3 == 0 ? "" : "Titre \xC3\xA9"});
    std::vector<DistinctNamer::Names> expected_names;
    DistinctNamer reference({"Title"});
    for (const NamedField& field : fields) expected_names.push_back(reference.Next(field));
    for (const std::size_t expected : {count - 1, count, count + 1}) {
      DistinctNamer namer({"Title"}, expected);
      std::set<std::string_view> keys;
      std::set<std::string_view> columns;
      for (std::size_t i = 0; i < count; ++i) {
        const DistinctNamer::Names names = namer.Next(fields[i]);
        EXPECT_EQ(names.key, expected_names[i].key) << count << " " << expected << " " << i;
        EXPECT_EQ(names.column, expected_names[i].column) << count << " " << expected << " " << i;
        EXPECT_TRUE(keys.insert(names.key).second) << names.key;
        EXPECT_TRUE(columns.insert(names.column).second) << names.column;
      }
      EXPECT_EQ(keys.count("\xC3\xA9t\xC3\xA9"), 1u);
      EXPECT_EQ(keys.count("\\xE9"), 1u);
      EXPECT_EQ(keys.count("\\xEA"), 1u);
    }
  }
}

}  // namespace
}  // namespace krx
