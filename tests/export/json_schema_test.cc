// Every JSON output of the export follows the published schema
// (docs/krxexport.schema.json), as Debian's python3-jsonschema reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export_fixture.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::TempDir;

constexpr const char* kSchema = KRX_SOURCE_DIR "/docs/krxexport.schema.json";

// Validates each file against its definition under $defs; the validator's
// messages, empty when every file follows the schema.
std::string SchemaErrors(const std::vector<std::pair<std::string, std::string>>& files) {
  // The script takes the schema first and then pairs of a definition name and a file, so one
  // process checks a whole set of outputs.
  std::vector<std::string> arguments{KRX_SOURCE_DIR "/tests/export/validate_json.py", kSchema};
  for (const auto& [definition, path] : files) {
    arguments.push_back(definition);
    arguments.push_back(path);
  }
  const auto result = fixture::RunProcess(KRX_JSONSCHEMA_PYTHON, arguments);
  // The exit status decides, not the messages. It is also added to the text, so that a validator
  // which fails without printing anything still gives a result that is not empty.
  return result.status == 0
             ? ""
             : result.out + result.err + "(exit " + std::to_string(result.status) + ")";
}

// Catalogs that reach every shape a value can take: unset and unreadable
// values, texts that are no numbers, tags that convert alike, pictures with
// and without names, a damaged tail, no movies at all.
std::vector<std::pair<std::string, std::string>> Catalogs() {
  // The last two tags are bytes without a character in windows-1252, so both convert to U+FFFD and
  // need distinct names. The type "odd" of the last one is none of the known type names.
  std::vector<DefinitionRecord> definitions;
  const std::pair<const char*, const char*> types[] = {
      {"B", "ftBoolean"},   {"D", "ftDate"},   {"I", "ftInteger"}, {"L", "ftList"},
      {"R", "ftReal"},      {"S", "ftString"}, {"T", "ftText"},    {"U", "ftUrl"},
      {"\x81", "ftString"}, {"\x8d", "odd"}};
  for (const auto& [tag, type] : types) {
    DefinitionRecord& d = definitions.emplace_back();
    d.tag = tag;
    d.type_name = type;
  }
  // Index 3 is L, the list definition.
  definitions[3].list_values = {"DVD", "VHS"};
  CatalogBuilder odd(41);
  odd.Properties("\x93quoted\x94", "b", "c", "d").Definitions(definitions);
  // One row per movie, in tag order. The third holds a date that does not exist and an integer too
  // large for 64 bits; only the second gives values to the two tags that convert alike.
  const std::vector<std::vector<std::string>> values = {
      {"True", "3/14/05", "42", "DVD", "6.99", "s", "a\r\nb", "http://x/"},
      {"False", "Today", "abc", "", "x", "", "", "", "\x81", "v"},
      {"0", "2/30/05", "99999999999999999999", "VHS", "-1.5E20", "", "", ""},
      {"", "12/31/9999", "-0", "", "1,5", "", "", ""},
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    MovieRecord movie;
    movie.number = static_cast<std::int32_t>(i);
    // The unset or out-of-range values are spread over the movies: the rating in the first, the
    // date in the second, the year in the third. Each field thus appears both as null and as a
    // value, the ratings being 37, 74 and 111 tenths after the first.
    movie.rating = i == 0 ? -1 : static_cast<std::int32_t>(i * 37);
    movie.date = i == 1 ? -5 : static_cast<std::int32_t>(36526 + i);
    movie.year = i == 2 ? -1 : 1990;
    movie.color_tag = static_cast<std::int32_t>(i * 5);
    movie.checked = static_cast<std::uint8_t>(i);
    movie.custom_values = values[i];
    // Fills the shorter rows with empty texts, so that each movie carries one value for each of
    // the ten definitions.
    movie.custom_values.resize(definitions.size());
    movie.Text(Field::OriginalTitle, "T\xe9" + std::to_string(i));
    // The second movie has picture bytes without a name and the third a name without bytes; the
    // others have no picture.
    if (i == 1) movie.picture = "\x89PNG\r\n\x1a\n";
    if (i == 2) movie.picture_name = "c.jpg";
    odd.Movie(movie);
  }
  const std::string sample = fixture::ReadFile(KRX_SOURCE_DIR "/examples/sample.krx");
  return {
      {"sample", sample},
      {"sample cut inside its last record", sample.substr(0, sample.size() - 7)},
      {"odd values", odd.Bytes()},
      {"no movies, 3.1", CatalogBuilder(31).Properties("x").Bytes()},
  };
}

TEST(JsonSchemaTest, EveryJsonOutputFollowsTheSchema) {
  // The macro is an empty string when no suitable Python was found. The test is then reported as
  // skipped, not as passed.
  if (std::string_view(KRX_JSONSCHEMA_PYTHON).empty()) {
    GTEST_SKIP() << "python3-jsonschema not found";
  }
  for (const auto& [label, bytes] : Catalogs()) {
    // A new directory for each catalog, so a file left by the previous one can't stand in for an
    // output that was not written.
    TempDir dir;
    fixture::WriteFile(dir / "c.krx", bytes);
    // One run for each of the five shapes checked below. The first two name no format, which
    // leaves the ending of the output file to select it.
    const std::vector<std::vector<std::string>> runs = {
        {"-o", dir / "export.json", "--pictures", dir / "covers"},
        {"-o", dir / "export.jsonl"},
        {"--info", "-f", "json", "-o", dir / "info.json"},
        {"--info", "--columns", "-f", "json", "-o", dir / "names.json"},
        {"-f", "jsonl", "--columns", "Title=OriginalTitle,Rating,Date,Checked,Year,Picture", "-o",
         dir / "chosen.jsonl", "--pictures", dir / "chosen covers"},
    };
    // Taken by value, because the input path is added to the list.
    for (std::vector<std::string> arguments : runs) {
      arguments.push_back(dir / "c.krx");
      const auto run = fixture::RunKrxExport(arguments);
      ASSERT_EQ(run.status, 0) << label << ": " << run.err;
    }
    EXPECT_EQ(SchemaErrors({{"export", dir / "export.json"},
                            {"movie", dir / "export.jsonl"},
                            {"summary", dir / "info.json"},
                            {"column_names", dir / "names.json"},
                            {"chosen_columns", dir / "chosen.jsonl"}}),
              "")
        << label;
  }
}

// The schema holds each output to its shape: a value of the wrong type, a
// member left out or one more, and a summary for an export, are each refused.
TEST(JsonSchemaTest, RefusesWhatNoOutputWrites) {
  if (std::string_view(KRX_JSONSCHEMA_PYTHON).empty()) {
    GTEST_SKIP() << "python3-jsonschema not found";
  }
  TempDir dir;
  fixture::WriteFile(dir / "c.krx", fixture::ReadFile(KRX_SOURCE_DIR "/examples/sample.krx"));
  ASSERT_EQ(fixture::RunKrxExport({"-o", dir / "m.jsonl", dir / "c.krx"}).status, 0);
  ASSERT_EQ(
      fixture::RunKrxExport({"--info", "-f", "json", "-o", dir / "i.json", dir / "c.krx"}).status,
      0);
  // The cases edit the first movie's line, so their fragments must match what the sample stores
  // for that movie.
  const std::string line = fixture::Lines(fixture::ReadFile(dir / "m.jsonl")).front();
  const std::string info = fixture::ReadFile(dir / "i.json");
  // Works on a copy, so each case starts from the unchanged output. A fragment that is not found
  // fails the test: the text would otherwise reach the validator unaltered and say nothing about
  // the case. The second check keeps replace from throwing on npos.
  const auto changed = [](std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // Each edit leaves valid JSON with a single departure from the schema, so a refusal comes from
  // the shape and not from the syntax. Taking out "Number":1 removes its comma too for that
  // reason. The last case is the summary untouched, held against the definition of an export.
  const struct {
    const char* label;
    const char* definition;
    std::string text;
  } cases[] = {
      {"a rating as a string", "movie", changed(line, R"("Rating":5.7)", R"("Rating":"5.7")")},
      {"a date not yyyy-mm-dd", "movie",
       changed(line, R"("Date":"1998-10-29")", R"("Date":"10/29/98")")},
      {"a text that is null", "movie", changed(line, R"("Borrower":"")", R"("Borrower":null)")},
      {"a member more", "movie", changed(line, R"("Number":1,)", R"("Number":1,"Extra":1,)")},
      {"a member less", "movie", changed(line, R"("Number":1,)", "")},
      {"a custom value that is an object", "movie",
       changed(line, R"("Seen":true)", R"("Seen":{})")},
      {"a type no definition has", "summary",
       changed(info, R"("type":"date")", R"("type":"time")")},
      {"the count under the document's name", "summary",
       changed(info, R"("movie_count")", R"("movies")")},
      {"a summary for an export", "export", info},
  };
  for (const auto& c : cases) {
    // The same file is overwritten for each case, which is enough because the validator has
    // finished before the next one is written.
    fixture::WriteFile(dir / "case.json", c.text);
    EXPECT_NE(SchemaErrors({{c.definition, dir / "case.json"}}), "") << c.label;
  }
}

}  // namespace
}  // namespace krx
