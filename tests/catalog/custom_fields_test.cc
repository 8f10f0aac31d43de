/*
 * Checks how custom field definitions and the values of movies are read, normalised and kept. Most
 * tests build catalog bytes, load them, and look at the registry of definitions or at the values
 * of a movie; a few work on the objects directly. The registry keeps its definitions sorted by tag
 * without regard to case, and that order decides which value text in a movie record belongs to
 * which field. Definitions must therefore be read before the movies, and a wrong count of them
 * would shift each record that follows.
 */
#include "catalog/custom_fields.h"

#include <gtest/gtest.h>

#include "catalog/movie_list.h"
#include "catalog_builder.h"
#include "test_catalog.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::LoadCatalog;
using fixture::LoadFailure;
using fixture::MovieRecord;
using fixture::TestLocale;

// The name is built from d.tag, not from the parameter, which has been moved from by then.
// Def("Format") gives the name "Format name".
DefinitionRecord Def(std::string tag, std::string type_name = "ftString") {
  DefinitionRecord d;
  d.tag = std::move(tag);
  d.name = d.tag + " name";
  d.type_name = std::move(type_name);
  return d;
}

// Copies the tags in registry order, so comparing the result checks sorting as well as content.
std::vector<std::string> Tags(const TCustomFieldsProperties& registry) {
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < registry.Count(); ++i) tags.emplace_back(registry.Tag(i));
  return tags;
}

TEST(CustomFieldsTest, DefinitionsOfBothVersionsLoadEveryItem) {
  for (const int version : {40, 41}) {
    SCOPED_TRACE(version);
    DefinitionRecord d = Def("Format", "ftList");
    d.extra_text_a = "xa";
    d.default_value = "DVD";
    d.extra_text_b = "xb";
    d.option_a = 1;
    // Only the first byte of the four becomes the separator; the 9s are there to show that the
    // rest is ignored.
    d.separator_slot = {';', 9, 9, 9};
    d.option_b = 2;
    d.option_c = 3;
    d.option_d = 4;
    d.extra_text_c = "xc";
    d.list_values = {"DVD", "VHS", "DVD"};
    d.list_options = {5, 6, 7, 8};
    const auto catalog =
        LoadCatalog(CatalogBuilder(version).Properties().Definitions({d}, "TA", "TB").Bytes());
    TCustomFieldsProperties& registry = catalog->CustomFieldsProperties();
    EXPECT_EQ(registry.DefinitionsTextA, "TA");
    EXPECT_EQ(registry.DefinitionsTextB, "TB");
    EXPECT_EQ(registry.Owner, catalog.get());
    // Looked up in lower case although the file says "Format", as tags match in any case.
    const TCustomFieldProperties* f = registry.GetField("format");
    ASSERT_NE(f, nullptr);
    // Items set in the record but expected only for version 41 must keep their defaults in version
    // 40: empty texts, zero options and a comma as separator.
    const bool v41 = version == 41;
    EXPECT_EQ(f->Tag, "Format");
    EXPECT_EQ(f->Name, "Format name");
    EXPECT_EQ(f->ExtraTextA, v41 ? "xa" : "");
    EXPECT_EQ(f->FieldType, ftList);
    EXPECT_EQ(f->DefaultValue, "DVD");
    EXPECT_EQ(f->ExtraTextB, v41 ? "xb" : "");
    EXPECT_EQ(f->OptionA, 1);
    EXPECT_EQ(f->SeparatorChar, v41 ? ';' : ',');
    EXPECT_EQ(f->OptionB, v41 ? 2 : 0);
    EXPECT_EQ(f->OptionC, v41 ? 3 : 0);
    EXPECT_EQ(f->OptionD, 4);
    EXPECT_EQ(f->ExtraTextC, "xc");
    // The second "DVD" is kept: list values are not reduced to distinct ones.
    EXPECT_EQ(f->ListValues, (std::vector<std::string>{"DVD", "VHS", "DVD"}));
    EXPECT_EQ(f->ListOption1, v41 ? 5 : 0);
    EXPECT_EQ(f->ListOption4, v41 ? 8 : 0);
    EXPECT_EQ(f->CreationMark, "");
    EXPECT_EQ(f->ExtraTextD, "");
    EXPECT_EQ(registry.DefinitionsTextC, "");
  }
}

TEST(CustomFieldsTest, TypeNamesAndDefaultValues) {
  struct Case {
    const char* type_name;
    const char* default_value;
    FieldType type;
    const char* stored_default;
  };
  // Type names match in any case but must match entirely: "FTDATE " with its trailing blank
  // becomes ftString, so its default "today" is not rewritten to "Today". Defaults are normalised
  // by type: " 42 " becomes "42" for an integer, "2" becomes "2.000" for a real, and "False" is
  // stored as an empty text. Plain text keeps its blanks.
  const Case cases[] = {
      {"ftInteger", " 42 ", ftInteger, "42"},
      {"FTREAL", "2", ftReal, "2.000"},
      {"ftBoolean", "False", ftBoolean, ""},
      {"ftboolean", "Yes", ftBoolean, "True"},
      {"ftDate", "today", ftDate, "Today"},
      {"FtDaTe", "1/2/03", ftDate, "1/2/03"},
      {"ftList", "x", ftList, "x"},
      {"ftText", " t ", ftText, " t "},
      {"ftUrl", "u", ftUrl, "u"},
      {"ftString", "s", ftString, "s"},
      {"FTDATE ", "today", ftString, "today"},
      {"DATE", "", ftString, ""},
      {"", "v", ftString, "v"},
      {"ftMemo", "m", ftString, "m"},
  };
  for (const Case& c : cases) {
    DefinitionRecord d = Def("F", c.type_name);
    d.default_value = c.default_value;
    const auto catalog = LoadCatalog(CatalogBuilder(41).Properties().Definitions({d}).Bytes());
    const TCustomFieldProperties* f = catalog->CustomFieldsProperties().GetField("F");
    ASSERT_NE(f, nullptr) << c.type_name;
    EXPECT_EQ(f->FieldType, c.type) << c.type_name;
    EXPECT_EQ(f->DefaultValue, c.stored_default) << c.type_name;
  }
}

TEST(CustomFieldsTest, SeparatorSlotAndListCounts) {
  DefinitionRecord zero = Def("a");
  // A zero in the first byte means the default comma, even though the bytes after it hold 59, the
  // code of ';'.
  zero.separator_slot = {0, 59, 59, 59};
  DefinitionRecord semicolon = Def("b");
  semicolon.separator_slot = {59, 0, 0, 0};
  DefinitionRecord empty_list = Def("c", "ftList");
  empty_list.list_options = {1, 2, 3, 4};
  DefinitionRecord negative_list = Def("d", "FTLIST");
  // Overrides the count written to the file. A negative count reads as an empty list, and the four
  // options are expected directly after it.
  negative_list.list_count = -3;
  negative_list.list_options = {9, 9, 9, 9};
  const auto catalog = LoadCatalog(CatalogBuilder(41)
                                       .Properties()
                                       .Definitions({zero, semicolon, empty_list, negative_list})
                                       .Bytes());
  TCustomFieldsProperties& registry = catalog->CustomFieldsProperties();
  EXPECT_EQ(registry.GetField("a")->SeparatorChar, ',');
  EXPECT_EQ(registry.GetField("b")->SeparatorChar, ';');
  EXPECT_TRUE(registry.GetField("c")->ListValues.empty());
  EXPECT_EQ(registry.GetField("c")->ListOption3, 3) << "options follow an empty list";
  EXPECT_TRUE(registry.GetField("d")->ListValues.empty());
  EXPECT_EQ(registry.GetField("d")->ListOption1, 9);
}

TEST(CustomFieldsTest, CountsOfZeroOrLessDefineNothing) {
  // The last argument of Definitions replaces the real count. The smallest int32 is included
  // because negating it or subtracting from it would overflow.
  for (const std::int32_t count : {0, -1, INT32_MIN}) {
    MovieRecord movie;
    movie.number = 7;
    const auto catalog = LoadCatalog(
        CatalogBuilder(40).Properties().Definitions({}, "", "", count).Movie(movie).Bytes());
    EXPECT_EQ(catalog->CustomFieldsProperties().Count(), 0u);
    // The movie after the block loads only if the reader consumed no definition and went straight
    // on to the picture block and the records.
    ASSERT_EQ(catalog->Count(), 1u) << "records end after the picture block";
    EXPECT_FALSE(catalog->damaged_tail());
  }
}

TEST(CustomFieldsTest, HugeCountsInAShortFileFailAfterWhatIsThere) {
  // Announces INT32_MAX definitions but holds two, so the read has to run into the end of the
  // bytes and not trust the count, for instance to reserve memory.
  const std::string definitions =
      CatalogBuilder(41).Properties().Definitions({Def("x"), Def("y")}, "", "", INT32_MAX).Bytes();
  EXPECT_EQ(LoadFailure(definitions), "Stream read error");

  DefinitionRecord list = Def("L", "ftList");
  // The same for the values inside one definition: two are present out of INT32_MAX announced.
  list.list_count = INT32_MAX;
  list.list_values = {"one", "two"};
  EXPECT_EQ(LoadFailure(CatalogBuilder(40).Properties().Definitions({list}).Bytes()),
            "Stream read error");

  // Loads into a list owned by the test, which outlives the exception, so its registry can be
  // examined after the failure.
  MemorySource source(definitions);
  TMovieList catalog(TestLocale());
  EXPECT_THROW(catalog.LoadFromSource(source, false), Error);
  EXPECT_EQ(Tags(catalog.CustomFieldsProperties()), (std::vector<std::string>{"x", "y"}))
      << "definitions read before the failure stay";
}

TEST(CustomFieldsTest, RecordsCarryValuesInTagOrder) {
  MovieRecord movie;
  // The values follow the sorted tags, not the order of the definitions in the file, which is
  // Zeta, alpha, Beta. Sorting by byte value would put "alpha" last, since capitals come before
  // small letters.
  movie.custom_values = {"for alpha", "for Beta", "for Zeta"};
  const auto catalog = LoadCatalog(CatalogBuilder(40)
                                       .Properties()
                                       .Definitions({Def("Zeta"), Def("alpha"), Def("Beta")})
                                       .Movie(movie)
                                       .Movie(movie)
                                       .Bytes());
  EXPECT_EQ(Tags(catalog->CustomFieldsProperties()),
            (std::vector<std::string>{"alpha", "Beta", "Zeta"}));
  ASSERT_EQ(catalog->Count(), 2u);
  // Looks at the second movie: it is read correctly only if the first record took exactly three
  // value texts.
  const TCustomFields& values = catalog->GetItem(1)->CustomFields;
  EXPECT_EQ(*values.GetFieldValue("ALPHA"), "for alpha");
  EXPECT_EQ(*values.GetFieldValue("beta"), "for Beta");
  EXPECT_EQ(*values.GetFieldValue("Zeta"), "for Zeta");
}

// Two definitions whose tags differ only in case share one entry. Tag keeps the first spelling,
// single items take the second's value, and list values are appended to those already there.
TEST(CustomFieldsTest, TagsDifferingInCaseMakeOneDefinitionReadOver) {
  DefinitionRecord first = Def("Genre", "ftList");
  first.list_values = {"Drama", "Comedy"};
  first.option_d = 1;
  first.extra_text_a = "first";
  DefinitionRecord second = Def("GENRE", "ftList");
  second.list_values = {"Horror"};
  second.option_d = 2;
  second.extra_text_a = "second";
  MovieRecord movie;
  movie.custom_values = {"Horror"};  // one value text, not two
  movie.number = 1;
  MovieRecord next = movie;
  next.number = 2;
  for (const int version : {40, 41}) {
    SCOPED_TRACE(version);
    const auto catalog = LoadCatalog(CatalogBuilder(version)
                                         .Properties()
                                         .Definitions({first, second})
                                         .Movie(movie)
                                         .Movie(next)
                                         .Bytes());
    TCustomFieldsProperties& registry = catalog->CustomFieldsProperties();
    ASSERT_EQ(Tags(registry), std::vector<std::string>{"Genre"});
    const TCustomFieldProperties& genre = *registry.GetField("genre");
    EXPECT_EQ(genre.Name, "GENRE name") << "the second's items overwrite the first's";
    EXPECT_EQ(genre.OptionD, 2);
    EXPECT_EQ(genre.ExtraTextA, version == 41 ? "second" : "") << "4.1 items are read over too";
    EXPECT_EQ(genre.ListValues, (std::vector<std::string>{"Drama", "Comedy", "Horror"}));
    ASSERT_EQ(catalog->Count(), 2u);
    EXPECT_EQ(catalog->GetItem(1)->Number, 2) << "records begin where one value text ends";
  }
}

TEST(CustomFieldsTest, ValuesAreNormalisedAndEmptyOnesLeaveNoEntry) {
  MovieRecord movie;
  // Tag order: Bool, Count, Date, Note, Price
  movie.custom_values = {"False", " 12 ", "Today", "", "1.2345"};
  const auto catalog =
      LoadCatalog(CatalogBuilder(41)
                      .Properties()
                      .Definitions({Def("Count", "ftInteger"), Def("Price", "ftReal"),
                                    Def("Bool", "ftBoolean"), Def("Date", "ftDate"), Def("Note")})
                      .Movie(movie)
                      .Bytes());
  const TCustomFields& values = catalog->GetItem(0)->CustomFields;
  // "False", "Today" and the empty note leave no entry, so Count and Price move up to positions 0
  // and 1.
  ASSERT_EQ(values.Count(), 2u);
  EXPECT_EQ(values.Tag(0), "Count");
  EXPECT_EQ(values.Value(0), "12");
  EXPECT_EQ(values.Tag(1), "Price");
  // Reals are kept with three decimals, so 1.2345 is rounded to 1.235.
  EXPECT_EQ(values.Value(1), "1.235");
  EXPECT_EQ(values.GetFieldValue("Date"), nullptr) << "Today is no value of a movie";
  EXPECT_EQ(values.GetFieldValue("Bool"), nullptr);
  EXPECT_EQ(values.GetFieldValue("Note"), nullptr);
}

TEST(CustomFieldsTest, SetAndDeleteFieldValue) {
  TMovieList catalog(TestLocale());
  TCustomFieldsProperties& registry = catalog.CustomFieldsProperties();
  registry.AddField("Count").FieldType = ftInteger;
  // The values work on this registry: setting an unknown tag below adds a definition to it.
  TCustomFields values(registry);

  // An integer field drops the fraction and does not round: "1.9" becomes "1", not "2".
  values.SetFieldValue("count", "1.9");
  ASSERT_EQ(values.Count(), 1u);
  EXPECT_EQ(values.Tag(0), "count") << "the value list keeps its own first spelling";
  EXPECT_EQ(values.Value(0), "1");
  // Another spelling of the tag replaces the value in place, so the count stays at 1.
  values.SetFieldValue("COUNT", "-7");
  EXPECT_EQ(values.Count(), 1u);
  EXPECT_EQ(*values.GetFieldValue("Count"), "-7");
  values.SetFieldValue("Count", "abc");
  EXPECT_EQ(values.Count(), 0u) << "a value that does not read removes the entry";

  // The new definition is a string field, so the blanks around the text are kept.
  values.SetFieldValue("New", " kept as is ");
  EXPECT_EQ(*values.GetFieldValue("new"), " kept as is ");
  ASSERT_NE(registry.GetField("NEW"), nullptr) << "an unknown tag is defined as ftString";
  EXPECT_EQ(registry.GetField("NEW")->FieldType, ftString);
  EXPECT_EQ(registry.GetField("NEW")->Name, "New");

  values.DeleteFieldValue("NEW");
  EXPECT_EQ(values.GetFieldValue("New"), nullptr);
  // Deleting a tag that has no value does nothing and raises no error.
  values.DeleteFieldValue("absent");
  EXPECT_EQ(values.Count(), 0u);
}

// Reset returns the settings to those of a new definition, with the name going back to the tag.
// Tag and CreationMark are left alone.
TEST(CustomFieldsTest, ResetRestoresDefaults) {
  TCustomFieldProperties f("Tag");
  f.Name = "n";
  f.FieldType = ftDate;
  f.ListValues = {"a"};
  f.SeparatorChar = ';';
  f.OptionB = 3;
  f.CreationMark = "mark";
  f.Reset();
  EXPECT_EQ(f.Tag, "Tag");
  EXPECT_EQ(f.Name, "Tag");
  EXPECT_EQ(f.FieldType, ftString);
  EXPECT_TRUE(f.ListValues.empty());
  EXPECT_EQ(f.SeparatorChar, ',');
  EXPECT_EQ(f.OptionB, 0);
  EXPECT_EQ(f.CreationMark, "mark");
}

// Loading does not clear the registry. "B" in the second file meets "b" from the first: the old
// tag stays, the name becomes "B name", and "A" is added in front.
TEST(CustomFieldsTest, ASecondLoadAddsToTheRegistry) {
  TMovieList catalog(TestLocale());
  const std::string one = CatalogBuilder(41).Properties().Definitions({Def("b")}).Bytes();
  const std::string two = CatalogBuilder(40).Properties().Definitions({Def("A"), Def("B")}).Bytes();
  MemorySource first(one);
  catalog.LoadFromSource(first, false);
  MemorySource second(two);
  catalog.LoadFromSource(second, false);
  EXPECT_EQ(Tags(catalog.CustomFieldsProperties()), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(catalog.CustomFieldsProperties().GetField("B")->Name, "B name");
}

// A block read into a registry that holds many definitions already: tags it
// holds (in any case) are read over in place, the others are added in key
// order, and definitions and the values that refer to them stay where they are.
TEST(CustomFieldsTest, ASecondLargeBlockReadsOverAndAddsInPlace) {
  std::vector<DefinitionRecord> first;
  // 7 and 3000 share no factor, so each tag from t0 to t2999 appears once, in scattered order: t0,
  // t7, t14 and so on.
  for (int i = 0; i < 3000; ++i)
    first.push_back(Def(std::string("t").append(std::to_string((i * 7) % 3000))));
  std::vector<DefinitionRecord> second;
  for (int i = 0; i < 3000; ++i) {
    // Even numbers repeat a tag of the first block in capitals, odd ones bring a new tag: T4 meets
    // t4, while n5 is new.
    std::string tag(i % 2 == 0 ? "T" : "n");
    tag += std::to_string(i);
    DefinitionRecord d = Def(tag, "ftList");
    d.list_values = {std::string("v").append(std::to_string(i))};
    second.push_back(d);
    // Multiples of three come twice in a row, covering both kinds: T6 exists already and n3 is new
    // when first read.
    if (i % 3 == 0) second.push_back(d);  // twice in the same block
  }
  TMovieList catalog(TestLocale());
  const std::string first_bytes = CatalogBuilder(41).Properties().Definitions(first).Bytes();
  const std::string second_bytes = CatalogBuilder(41).Properties().Definitions(second).Bytes();
  MemorySource one(first_bytes);
  catalog.LoadFromSource(one, false);
  TCustomFieldsProperties& registry = catalog.CustomFieldsProperties();
  // Taken before the second load and compared afterwards: callers may hold such pointers, so
  // adding 1500 definitions must not move this one.
  TCustomFieldProperties* const t4 = registry.GetField("T4");
  ASSERT_NE(t4, nullptr);
  TCustomFields values(registry);
  // Set while the field is still a string. The second load turns it into a list field, and the
  // value must survive that.
  values.SetFieldValue("T4", "four");

  MemorySource two(second_bytes);
  catalog.LoadFromSource(two, false);
  ASSERT_EQ(registry.Count(), 4500u) << "3000 t, 1500 n";
  for (std::size_t i = 1; i < registry.Count(); ++i) {
    // Strictly less, so this proves both the sorted order and that no two tags are equal under the
    // collator.
    ASSERT_LT(TestLocale().collator.Compare(registry.Tag(i - 1), registry.Tag(i)), 0) << i;
  }
  EXPECT_EQ(registry.GetField("t4"), t4) << "read over where it is";
  EXPECT_EQ(t4->Tag, "t4") << "the first spelling stays";
  EXPECT_EQ(t4->Name, "T4 name");
  EXPECT_EQ(t4->FieldType, ftList);
  EXPECT_EQ(t4->ListValues, std::vector<std::string>{"v4"});
  EXPECT_EQ(registry.GetField("T6")->ListValues, (std::vector<std::string>{"v6", "v6"}))
      << "twice in one block: read over, list values appended";
  EXPECT_EQ(registry.GetField("N3")->ListValues, (std::vector<std::string>{"v3", "v3"}));
  EXPECT_EQ(registry.GetField("n5")->ListValues, std::vector<std::string>{"v5"});
  // Number 4 was only written as "T4", so there is no n4.
  EXPECT_EQ(registry.GetField("n4"), nullptr);
  EXPECT_EQ(*values.GetFieldValue("t4"), "four");

  // Adding a tag that exists in another case returns the existing definition, so the two calls
  // raise the count by one, from 4500 to 4501.
  TCustomFieldProperties& added = registry.AddField("n0000");
  EXPECT_EQ(&registry.AddField("N0000"), &added);
  EXPECT_EQ(registry.GetField("t4"), t4);
  ASSERT_EQ(registry.Count(), 4501u);
  for (std::size_t i = 1; i < registry.Count(); ++i) {
    ASSERT_LT(TestLocale().collator.Compare(registry.Tag(i - 1), registry.Tag(i)), 0) << i;
  }
}

TEST(CustomFieldsTest, ManyDefinitionsInAnyOrder) {
  std::vector<DefinitionRecord> definitions;
  for (int i = 0; i < 20000; ++i) {
    // 7919 shares no factor with 20000, so each number from 0 to 19999 comes up once, far from
    // sorted: 0, 7919, 15838, 3757. Insertion thus happens all over the registry.
    definitions.push_back(Def("tag" + std::to_string((i * 7919) % 20000)));
  }
  definitions.push_back(Def("TAG5"));  // read over an earlier one
  const auto catalog =
      LoadCatalog(CatalogBuilder(41).Properties().Definitions(definitions).Bytes());
  const TCustomFieldsProperties& registry = catalog->CustomFieldsProperties();
  // "TAG5" falls on the existing "tag5", so 20001 records give 20000 definitions.
  ASSERT_EQ(registry.Count(), 20000u);
  for (std::size_t i = 1; i < registry.Count(); ++i) {
    ASSERT_LT(TestLocale().collator.Compare(registry.Tag(i - 1), registry.Tag(i)), 0) << i;
  }
}

}  // namespace
}  // namespace krx
