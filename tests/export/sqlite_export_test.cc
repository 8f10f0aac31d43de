// The sqlite format: the schema, and the database read back through SQLite
// into exactly the values the export handler gave the writer.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "catalog_builder.h"
#include "export/format.h"
#include "export/sqlite_format.h"
#include "export_fixture.h"
#include "recorded_export.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::RecordedValue;
using fixture::StringOf;
using fixture::TempDir;

const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";

// One column of a result row. The type says which member counts, but Query also fills the others
// with SQLite's conversions. A default SqlValue is a NULL, so a map lookup that misses compares as
// NULL.
struct SqlValue {
  int type = SQLITE_NULL;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // TEXT or BLOB
};
using SqlRow = std::vector<SqlValue>;

// A database opened read-only, queried with bound text parameters.
class Database {
 public:
  explicit Database(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is a failure, not a new empty database. SQLite
    // normally gives a handle even when opening fails, which is why sqlite3_errmsg can be asked
    // here and the destructor still closes it.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
    }
  }
  // sqlite3_close refuses to close a connection that has unfinalized statements, so each method
  // that prepares one finalizes it before it returns. Closing a null handle does nothing.
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Binds the parameters to the ? marks in order, steps through the result and copies every
  // column, so the rows stay valid after the statement is gone. SQL that does not compile records
  // a test failure and gives no rows; an error while stepping records one and gives the rows read
  // so far.
  std::vector<SqlRow> Query(const std::string& sql,
                            const std::vector<std::string>& parameters = {}) {
    std::vector<SqlRow> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // SQLite counts parameters from 1. The length -1 makes it read up to the first NUL, so a
      // parameter with an embedded NUL would be cut short.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    int stepped = 0;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
      SqlRow& row = rows.emplace_back();
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        SqlValue& value = row.emplace_back();
        // The type has to be read first: once a column has been converted by one of the calls
        // below, what sqlite3_column_type gives for it is undefined.
        value.type = sqlite3_column_type(statement, column);
        value.integer = sqlite3_column_int64(statement, column);
        value.real = sqlite3_column_double(statement, column);
        // A BLOB is read as it is, anything else as text, so an INTEGER 42 also leaves "42" in
        // bytes. sqlite3_column_bytes has to come after this call, as it then gives the length of
        // this form, embedded NULs included. The pointer is null for NULL and for an empty BLOB,
        // and bytes then stays empty.
        const void* bytes = value.type == SQLITE_BLOB ? sqlite3_column_blob(statement, column)
                                                      : sqlite3_column_text(statement, column);
        if (bytes != nullptr) {
          value.bytes.assign(static_cast<const char*>(bytes),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
      }
    }
    // The loop ends on an error as well as at the last row; only SQLITE_DONE means that the rows
    // are complete.
    EXPECT_EQ(stepped, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return rows;
  }

  // The names of the columns a query gives.
  std::vector<std::string> ColumnNames(const std::string& sql) {
    std::vector<std::string> names;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return names;
    }
    // Preparing is enough to know the columns, even those behind a *, so the statement is not
    // stepped and an empty table gives its names too.
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      names.emplace_back(sqlite3_column_name(statement, column));
    }
    sqlite3_finalize(statement);
    return names;
  }

  // The rows as text: the columns of each row joined by spaces.
  std::vector<std::string> Texts(const std::string& sql,
                                 const std::vector<std::string>& parameters) {
    std::vector<std::string> texts;
    for (const SqlRow& row : Query(sql, parameters)) {
      std::string text;
      // A NULL or empty text adds nothing, but its separating space stays unless the row's text is
      // still empty. A column "value" with no declared type, not null 0 and key 0 therefore
      // becomes "value  0 0", with two spaces.
      for (const SqlValue& value : row) {
        if (!text.empty()) text += ' ';
        text += value.type == SQLITE_INTEGER ? std::to_string(value.integer) : value.bytes;
      }
      texts.push_back(text);
    }
    return texts;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Whether the database holds `expected` as its type says: NULL, INTEGER
// (booleans as 0 and 1), REAL for numbers, TEXT for texts and dates.
::testing::AssertionResult Holds(const SqlValue& actual, const RecordedValue& expected) {
  // A match returns from inside the switch; each mismatch breaks out of it to the one failure
  // message at the end. The storage type is compared as well as the value, so the text "1" does
  // not pass for the integer 1.
  switch (expected.kind) {
    case ExportValue::Kind::Null:
      if (actual.type == SQLITE_NULL) return ::testing::AssertionSuccess();
      break;
    case ExportValue::Kind::Boolean:
      if (actual.type == SQLITE_INTEGER && actual.integer == (expected.boolean ? 1 : 0)) {
        return ::testing::AssertionSuccess();
      }
      break;
    case ExportValue::Kind::Integer:
      if (actual.type == SQLITE_INTEGER && actual.integer == expected.integer) {
        return ::testing::AssertionSuccess();
      }
      break;
    case ExportValue::Kind::Tenths:
    case ExportValue::Kind::Decimal:
      // A decimal beyond a double's range is kept as its text.
      if (expected.kind == ExportValue::Kind::Decimal && std::isnan(expected.real)) {
        if (actual.type == SQLITE_TEXT && actual.bytes == expected.text) {
          return ::testing::AssertionSuccess();
        }
        break;
      }
      // Exact equality is right here, as REAL keeps a whole double and both sides stand for the
      // same decimal text. The NaN case has to be handled before this: std::stod throws on text
      // beyond a double's range.
      if (actual.type == SQLITE_FLOAT && actual.real == std::stod(expected.text)) {
        return ::testing::AssertionSuccess();
      }
      break;
    case ExportValue::Kind::Date:
    case ExportValue::Kind::Text:
      if (actual.type == SQLITE_TEXT && actual.bytes == expected.text) {
        return ::testing::AssertionSuccess();
      }
      break;
  }
  return ::testing::AssertionFailure()
         << "type " << actual.type << " value " << actual.integer << " / " << actual.real << " / \""
         << actual.bytes << "\" where \"" << expected.text << "\" ("
         << static_cast<int>(expected.kind) << ") was written";
}

// Exports catalog bytes in this process, without the command line. It returns void because
// ASSERT_NE needs that; a failed assertion leaves only this function, and the calling test goes
// on.
void ExportDatabase(const std::string& bytes, const std::string& path, bool picture_data) {
  FormatSettings settings;
  settings.picture_data = picture_data;
  const Format* sqlite = FindFormat("sqlite");
  ASSERT_NE(sqlite, nullptr);
  fixture::ExportTo(bytes, *sqlite, settings, {path, path});
}

// The catalog has neither definitions nor movies, so the tables are expected to be there whether
// or not they have rows.
TEST(SqliteFormatTest, SchemaIsAsDeclared) {
  TempDir dir;
  const std::string path = dir / "out.db";
  ExportDatabase(CatalogBuilder(41).Properties().Definitions({}).Bytes(), path, true);
  Database db(path);
  std::string movies = "id INTEGER 0 1";
  for (const char* column : {"Number INTEGER",       "Checked INTEGER",  "MediaLabel TEXT",
                             "MediaType TEXT",       "Source TEXT",      "Date TEXT",
                             "Borrower TEXT",        "Rating REAL",      "OriginalTitle TEXT",
                             "TranslatedTitle TEXT", "Director TEXT",    "Producer TEXT",
                             "Country TEXT",         "Category TEXT",    "Year INTEGER",
                             "Length INTEGER",       "Actors TEXT",      "URL TEXT",
                             "Description TEXT",     "Comments TEXT",    "VideoFormat TEXT",
                             "VideoBitrate INTEGER", "AudioFormat TEXT", "AudioBitrate INTEGER",
                             "Resolution TEXT",      "Framerate TEXT",   "Languages TEXT",
                             "Subtitles TEXT",       "Size TEXT",        "Disks INTEGER",
                             "ColorTag INTEGER"}) {
    movies += std::string(", ") + column + " 0 0";
  }
  // Maps each table to its expected columns and its expected foreign keys, the latter as "column
  // table referenced-column", sorted by column.
  const std::map<std::string, std::pair<std::string, std::string>> tables = {
      {"catalog", {"key TEXT 1 1, value  0 0", ""}},
      {"custom_fields",
       {"tag TEXT 1 1, name TEXT 1 0, type TEXT 1 0, default_value TEXT 1 0, list_values TEXT 1 "
        "0, separator TEXT 1 0, options TEXT 1 0, list_options TEXT 1 0, extra_texts TEXT 1 0, "
        "tag_bytes BLOB 1 0",
        ""}},
      {"movies", {movies, ""}},
      {"custom_values",
       {"movie_id INTEGER 1 1, tag TEXT 1 2, value  0 0",
        "movie_id movies id, tag custom_fields tag"}},
      {"pictures",
       {"movie_id INTEGER 0 1, name TEXT 1 0, size INTEGER 1 0, file TEXT 0 0, data BLOB 0 0",
        "movie_id movies id"}},
  };
  const auto joined = [](const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += (all.empty() ? "" : ", ") + text;
    return all;
  };
  std::set<std::string> names;
  for (const std::string& name :
       db.Texts("SELECT name FROM sqlite_schema WHERE type = 'table'", {}))
    names.insert(name);
  // Equal sizes here, with the check in the loop below that each expected table is present, mean
  // that there are no further tables.
  EXPECT_EQ(names.size(), tables.size());
  EXPECT_EQ(db.Texts("SELECT name FROM sqlite_schema WHERE type = 'view'", {}),
            (std::vector<std::string>{"movies_wide"}));
  // The schema says what the catalog's keys are.
  const std::vector<std::string> catalog_sql =
      db.Texts("SELECT sql FROM sqlite_schema WHERE name = 'catalog'", {});
  ASSERT_EQ(catalog_sql.size(), 1u);
  // SQLite keeps the text of a CREATE statement with the comments inside it, so the documentation
  // of the keys can be looked up in the database itself.
  for (const std::string_view key : {"format_version", "text_a, text_b, text_c, text_d",
                                     "definitions_text_a, definitions_text_b",
                                     "damaged_tail_offset, damaged_tail_bytes_skipped"}) {
    EXPECT_NE(catalog_sql[0].find(std::string("--   ") + std::string(key)), std::string::npos)
        << key;
  }
  for (const auto& [table, expected] : tables) {
    EXPECT_TRUE(names.contains(table)) << table;
    EXPECT_EQ(
        joined(db.Texts("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)", {table})),
        expected.first)
        << table;
    EXPECT_EQ(
        joined(db.Texts(
            "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?) ORDER BY \"from\"",
            {table})),
        expected.second)
        << table;
  }
}

// The same bytes are exported into a RecordingSink and into a database, and the recorded values
// are what the database is held to. One round keeps the picture data and one leaves it out; the
// other expectations are the same for both.
TEST(SqliteFormatTest, ReadsBackAsTheValuesWritten) {
  std::vector<DefinitionRecord> definitions;
  // The order matters: the custom values of each movie below are given in the order of these tags.
  const char* types[][2] = {{"B", "FTBOOLEAN"}, {"D", "FTDATE"},   {"I", "FTINTEGER"},
                            {"L", "FTLIST"},    {"R", "FTREAL"},   {"S", "ftString"},
                            {"T", "FTTEXT"},    {"U\xe9", "FTURL"}};
  for (const auto& [tag, type] : types) {
    DefinitionRecord& d = definitions.emplace_back();
    d.tag = tag;
    d.type_name = type;
    // Both of SQL's quote characters are in every name, so a name pasted into a statement without
    // escaping would break it.
    d.name = std::string("name of ") + tag + " '\"";
  }
  // Index 3 is the FTLIST field and index 4 the FTREAL one. The quote and the comma in a list
  // value would spoil a list that was joined without escaping.
  definitions[3].list_values = {"VHS", "D\"V,D", "\xe9"};
  definitions[3].default_value = "VHS";
  definitions[4].option_a = 3;
  definitions[4].extra_text_b = "extra";
  // Texts that are easily changed on the way: empty, SQL that would act if run, an embedded NUL
  // (hence the explicit length of 9), bytes outside ASCII, line breaks, and SQLite's own parameter
  // marks.
  const std::vector<std::string> texts = {"",
                                          "'; DROP TABLE movies; --",
                                          std::string("zero\0byte", 9),
                                          "caf\xe9 \x80 \x81",
                                          "line\r\nbreak \"quoted\"",
                                          "?1 ?2 :name"};
  CatalogBuilder builder(41);
  builder.Properties("text a ' \"", "", std::string("c\0", 2), "\xe9")
      .Definitions(definitions, "first", "second");
  std::vector<std::string> pictures;
  // The conditions repeat at different intervals (2, 3, 4 and 5 movies), so special and ordinary
  // values meet in changing combinations. The rating, for example, is -1 for movies 0, 3, 6 and 9,
  // and otherwise 13 * i - 30: -17 for movie 1 and 100 for movie 10.
  for (std::size_t i = 0; i < 12; ++i) {
    MovieRecord movie;
    const std::string& text = texts[i % texts.size()];
    movie.number = static_cast<std::int32_t>(i * 1000) - 5;
    movie.rating = i % 3 == 0 ? -1 : static_cast<std::int32_t>(i) * 13 - 30;
    movie.year = i % 2 == 0 ? -1 : 1990 + static_cast<std::int32_t>(i);
    movie.date = i % 4 == 0 ? 0 : 36000 + static_cast<std::int32_t>(i);
    movie.checked = static_cast<std::uint8_t>(i % 2);
    movie.color_tag = static_cast<std::int32_t>(i);
    movie.Text(Field::OriginalTitle, text).Text(Field::Comments, text + text);
    // One value for each definition, in their order: boolean, date, integer, list, real, string,
    // text, URL.
    movie.custom_values = {i % 2 ? "True" : "",
                           i % 3 ? "3/14/05" : "",
                           std::to_string(i * 7),
                           i % 2 ? "D\"V,D" : "",
                           i % 2 ? "2.5" : "-1.5E20",
                           text,
                           text,
                           i % 5 ? "http://x/?a='1'" : ""};
    // Pictures of every byte, one of no bytes, names with and without bytes.
    std::string picture;
    // Movie i gets i * 40 bytes. As 7 has no common factor with 256, any 256 bytes in a row hold
    // every byte value, so the pictures of movies 8, 9 and 10 (320 to 400 bytes) contain all of
    // them, NUL included.
    for (std::size_t b = 0; b < i * 40; ++b)
      picture.push_back(static_cast<char>((b * 7 + i) % 256));
    // Movie 4 gets bytes and a name, movie 6 bytes without a name, movie 7 a name without bytes,
    // and movie 3 neither.
    if (i % 4 != 3) movie.picture = picture;
    if (i % 3 != 0) movie.picture_name = "cover " + std::to_string(i) + "\xe9.jpg";
    // Kept by movie index, as the stored sizes and bytes are compared with these originals and not
    // with the recorded export.
    pictures.push_back(movie.picture);
    builder.Movie(movie);
  }
  const std::string whole = builder.Bytes();
  const std::string bytes = whole.substr(0, whole.size() - 3);  // the last record is damaged
  fixture::RecordingSink recorded;
  fixture::ExportTo(bytes, recorded);
  // The cut costs the last of the twelve movies, and the export reports it as a damaged tail. The
  // first eleven keep their index, so pictures[m] still belongs to recorded.movies[m].
  ASSERT_EQ(recorded.movies.size(), 11u);
  ASSERT_TRUE(recorded.tail.has_value());

  TempDir dir;
  for (const bool picture_data : {true, false}) {
    const std::string path = dir / (picture_data ? "with.db" : "without.db");
    ExportDatabase(bytes, path, picture_data);
    Database db(path);

    std::map<std::string, SqlValue> catalog;
    for (SqlRow& row : db.Query("SELECT key, value FROM catalog")) {
      catalog[row[0].bytes] = row[1];
    }
    const ExportCatalog& c = recorded.catalog;
    // The two damaged_tail keys are expected because the bytes were cut; their values are the
    // offset and size that the recorded export gave for the tail.
    const std::map<std::string, RecordedValue> expected_catalog = {
        {"format_version", {ExportValue::Kind::Text, false, 0, c.format_version}},
        {"text_a", {ExportValue::Kind::Text, false, 0, c.texts[0]}},
        {"text_b", {ExportValue::Kind::Text, false, 0, c.texts[1]}},
        {"text_c", {ExportValue::Kind::Text, false, 0, c.texts[2]}},
        {"text_d", {ExportValue::Kind::Text, false, 0, c.texts[3]}},
        {"definitions_text_a", {ExportValue::Kind::Text, false, 0, c.definitions_texts[0]}},
        {"definitions_text_b", {ExportValue::Kind::Text, false, 0, c.definitions_texts[1]}},
        {"damaged_tail_offset",
         {ExportValue::Kind::Integer, false, static_cast<std::int64_t>(recorded.tail->offset), ""}},
        {"damaged_tail_bytes_skipped",
         {ExportValue::Kind::Integer, false, static_cast<std::int64_t>(recorded.tail->size), ""}},
    };
    // The sizes must be compared before the loop: catalog[key] inserts a NULL for a missing key
    // and so changes the size. Such a NULL then fails in Holds, as each expected value is a text
    // or an integer.
    EXPECT_EQ(catalog.size(), expected_catalog.size());
    for (const auto& [key, value] : expected_catalog) {
      EXPECT_TRUE(Holds(catalog[key], value)) << key;
    }

    // Sorting by rowid lines row i up with c.definitions[i].
    const auto definition_rows = db.Query(
        "SELECT tag, name, type, default_value, list_values, separator, options, list_options, "
        "extra_texts FROM custom_fields ORDER BY rowid");
    ASSERT_EQ(definition_rows.size(), c.definitions.size());
    for (std::size_t i = 0; i < c.definitions.size(); ++i) {
      const ExportDefinition& d = c.definitions[i];
      const SqlRow& row = definition_rows[i];
      EXPECT_EQ(row[0].bytes, d.tag);
      EXPECT_EQ(row[1].bytes, d.name);
      EXPECT_EQ(row[2].bytes, FieldTypeWord(d.type));
      EXPECT_EQ(row[3].bytes, d.default_value);
      // The list is stored as a JSON array, and is parsed so that the values are compared rather
      // than the way they are escaped.
      rapidjson::Document list;
      list.Parse(row[4].bytes.c_str());
      ASSERT_TRUE(list.IsArray()) << row[4].bytes;
      std::vector<std::string> values;
      for (const auto& value : list.GetArray()) values.emplace_back(value.GetString());
      EXPECT_EQ(values, std::vector<std::string>(d.list_values.begin(), d.list_values.end()));
      EXPECT_EQ(row[5].bytes, d.separator);
      // Writes the four bytes as a JSON array. {3, 0, 0, 0} first gives "[3,0,0,0," and the last
      // comma is then overwritten by the closing bracket.
      const auto numbers = [](const std::array<std::uint8_t, 4>& bytes) {
        std::string text = "[";
        for (const std::uint8_t b : bytes) text += std::to_string(b) + ",";
        text.back() = ']';
        return text;
      };
      EXPECT_EQ(row[6].bytes, numbers(d.options));
      EXPECT_EQ(row[7].bytes, numbers(d.list_options));
      // The expected JSON is put together without escaping, which holds only while the extra texts
      // have no quotes, backslashes or control characters. A definition given such a text above
      // would need it escaped here.
      EXPECT_EQ(row[8].bytes, "[\"" + std::string(d.extra_texts[0]) + "\",\"" +
                                  std::string(d.extra_texts[1]) + "\",\"" +
                                  std::string(d.extra_texts[2]) + "\"]");
    }

    const auto movies = db.Query("SELECT * FROM movies ORDER BY id");
    ASSERT_EQ(movies.size(), recorded.movies.size());
    // Keyed by movie id and tag, the pair that is the table's primary key, so no row can replace
    // another here.
    std::map<std::pair<std::int64_t, std::string>, SqlValue> custom;
    for (SqlRow& row : db.Query("SELECT movie_id, tag, value FROM custom_values")) {
      custom[{row[0].integer, row[1].bytes}] = row[2];
    }
    std::map<std::int64_t, SqlRow> picture_rows;
    for (SqlRow& row : db.Query("SELECT movie_id, name, size, file, data FROM pictures")) {
      picture_rows[row[0].integer] = row;
    }
    std::size_t custom_set = 0;
    std::size_t with_picture = 0;
    for (std::size_t m = 0; m < movies.size(); ++m) {
      const fixture::RecordedMovie& movie = recorded.movies[m];
      const auto id = static_cast<std::int64_t>(movie.place);
      EXPECT_EQ(movies[m][0].integer, id);
      // The row has the id in front of the fields, hence one column more, and field f is in column
      // f + 1.
      ASSERT_EQ(movies[m].size(), movie.fields.size() + 1);
      for (std::size_t f = 0; f < movie.fields.size(); ++f) {
        EXPECT_TRUE(Holds(movies[m][f + 1], movie.fields[f].second))
            << "movie " << id << " " << movie.fields[f].first;
      }
      for (const auto& [tag, value] : movie.custom) {
        // A custom value that is null has no row in custom_values. It is passed over before the
        // lookup, which would otherwise insert an entry and upset the count checked after the
        // loop.
        if (value.kind == ExportValue::Kind::Null) continue;
        ++custom_set;
        EXPECT_TRUE(Holds(custom[{id, tag}], value)) << "movie " << id << " " << tag;
      }
      if (!movie.picture) {
        EXPECT_FALSE(picture_rows.contains(id)) << id;
        continue;
      }
      ++with_picture;
      // If the row is missing, this inserts an empty one. The size assertion that follows has to
      // stop the test then, before the columns are indexed.
      const SqlRow& picture = picture_rows[id];
      ASSERT_EQ(picture.size(), 5u) << id;
      EXPECT_EQ(picture[1].bytes, movie.picture->name);
      // The size column gives the length of the picture in both rounds, also when the bytes
      // themselves are left out.
      EXPECT_EQ(picture[2].integer, static_cast<std::int64_t>(pictures[m].size()));
      // No pictures folder is written in this test, so there is no file to name.
      EXPECT_EQ(picture[3].type, SQLITE_NULL);
      // A stored name without bytes has no data.
      if (picture_data && !pictures[m].empty()) {
        EXPECT_EQ(picture[4].type, SQLITE_BLOB) << id;
        // Compared inside EXPECT_TRUE, so that a failure prints the movie's id and not the raw
        // picture bytes.
        EXPECT_TRUE(picture[4].bytes == pictures[m]) << id;
      } else {
        EXPECT_EQ(picture[4].type, SQLITE_NULL) << id;
      }
    }
    // Each lookup above was of a value that should be stored, so a larger map means rows that the
    // recorded export does not account for. The pictures are counted in the same way.
    EXPECT_EQ(custom.size(), custom_set);
    EXPECT_EQ(picture_rows.size(), with_picture);
    // Keeps the picture checks from passing merely because no movie had a picture.
    EXPECT_GT(with_picture, 0u);
    EXPECT_EQ(db.Texts("PRAGMA foreign_key_check", {}), std::vector<std::string>{});
  }
}

TEST(SqliteFormatTest, BuildsTheFileOnlyOnSuccess) {
  TempDir dir;
  // Lists everything in the folder, so a temporary file left beside the output would show up as
  // well.
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.insert(entry.path().filename().string());
    return names;
  };
  const std::string path = dir / "sample.db";
  auto result = fixture::RunKrxExport({kSample, "-f", "sqlite", "-o", path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(files(), std::set<std::string>{"sample.db"});
  {
    // The enclosing block closes this connection before the command is run again with the same
    // output path.
    Database db(path);
    EXPECT_EQ(db.Texts("PRAGMA integrity_check", {}), std::vector<std::string>{"ok"});
    fixture::RecordingSink recorded;
    fixture::ExportTo(fixture::ReadFile(kSample), recorded);
    EXPECT_EQ(db.Texts("SELECT count(*) FROM movies", {}),
              std::vector<std::string>{std::to_string(recorded.movies.size())});
    // The picture bytes pass the command line's pipeline whole.
    const auto catalog = fixture::LoadCatalog(fixture::ReadFile(kSample));
    std::size_t pictures = 0;
    for (std::size_t i = 0; i < catalog->Count(); ++i) {
      const TMovie& movie = *catalog->GetItem(static_cast<std::int64_t>(i));
      if (!movie.PictureData) continue;
      ++pictures;
      // Items count from 0 and ids from 1, so item 0 is looked up as movie_id 1. The id is bound
      // as text; SQLite converts it to a number because the column it is compared with is INTEGER.
      const auto rows =
          db.Query("SELECT data FROM pictures WHERE movie_id = ?", {std::to_string(i + 1)});
      ASSERT_EQ(rows.size(), 1u) << i;
      EXPECT_TRUE(rows[0][0].bytes == movie.PictureData->view()) << i;
    }
    EXPECT_GT(pictures, 0u);
  }

  // A run that has to be refused, with its exit status and the whole of its standard error. In the
  // cases below status 2 goes with wrong usage and the hint to --help, and status 1 with an output
  // that cannot be used.
  struct Failure {
    std::string_view label;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  fixture::WriteFile(dir / "clash.krx", "");
  const Failure failures[] = {
      {"standard output",
       {kSample, "-f", "sqlite"},
       2,
       "krxexport: --format sqlite writes a file: give it with -o FILE\n"
       "Try 'krxexport --help' for the options.\n"},
      {"an existing file",
       {kSample, "-f", "sqlite", "-o", path},
       1,
       "krxexport: \"" + path + "\" exists; use --overwrite to replace it\n"},
      {"a device",
       {kSample, "-f", "sqlite", "-o", "/dev/null"},
       1,
       "krxexport: The sqlite format needs a regular output file\n"},
      {"picture data of another format",
       {kSample, "--no-picture-data", "-o", dir / "x.json"},
       2,
       "krxexport: --no-picture-data is an option of --format sqlite\n"
       "Try 'krxexport --help' for the options.\n"},
  };
  for (const Failure& failure : failures) {
    result = fixture::RunKrxExport(failure.arguments);
    EXPECT_EQ(result.status, failure.status) << failure.label;
    EXPECT_EQ(result.err, failure.err) << failure.label;
    // No refused run may add or remove a file: neither x.json nor a partly built database may be
    // left behind.
    EXPECT_EQ(files(), (std::set<std::string>{"sample.db", "clash.krx"})) << failure.label;
  }
}

// Tags that differ as bytes but convert to the same text (undefined bytes
// both become U+FFFD) are two fields under two keys, each with its bytes.
TEST(SqliteFormatTest, TagsThatConvertAlikeStayApart) {
  TempDir dir;
  const std::string path = dir / "out.db";
  std::vector<DefinitionRecord> clash(3);
  // Windows-1252 leaves the bytes 81 and 8D undefined. The third tag is the name of a column of
  // movies, which has to be usable as a custom tag too.
  clash[0].tag = "\x81";
  clash[1].tag = "\x8d";
  clash[2].tag = "Number";
  MovieRecord movie;
  movie.custom_values = {"one", "two", "three"};
  ExportDatabase(CatalogBuilder(41).Properties().Definitions(clash).Movie(movie).Bytes(), path,
                 true);
  Database db(path);
  // Sorted by the hex of the stored bytes: 4E, 81, 8D. The first undefined byte takes U+FFFD as
  // its key; the second, which would give the same text, takes the four characters \x8D instead.
  EXPECT_EQ(db.Texts("SELECT tag, hex(tag_bytes) FROM custom_fields ORDER BY hex(tag_bytes)", {}),
            (std::vector<std::string>{"Number 4E756D626572", "\xEF\xBF\xBD 81", "\\x8D 8D"}));
  // The values sort as one, three, two. Each is found under the key of its own definition, so the
  // keys in custom_values agree with those in custom_fields.
  EXPECT_EQ(db.Texts("SELECT tag, value FROM custom_values ORDER BY value", {}),
            (std::vector<std::string>{"\xEF\xBF\xBD one", "Number three", "\\x8D two"}));
}

TEST(SqliteFormatTest, PicturesNameTheWrittenFiles) {
  TempDir dir;
  const std::string path = dir / "sample.db";
  const auto result = fixture::RunKrxExport({kSample, "-o", path, "--pictures", dir / "covers"});
  ASSERT_EQ(result.status, 0) << result.err;
  Database db(path);
  const auto rows = db.Query("SELECT file, data FROM pictures WHERE data IS NOT NULL");
  ASSERT_FALSE(rows.empty());
  for (const SqlRow& row : rows) {
    ASSERT_EQ(row[0].type, SQLITE_TEXT);
    // The stored name is resolved against the folder that holds the database, and the file there
    // must have the same bytes as the data column.
    EXPECT_TRUE(fixture::ReadFile((dir.path() / row[0].bytes).string()) == row[1].bytes)
        << row[0].bytes;
  }
}

// The pictures folder reads the bytes for its files: they stay out of a
// database built without picture data all the same.
TEST(SqliteFormatTest, PicturesWithoutPictureDataKeepNoBytes) {
  TempDir dir;
  const std::string path = dir / "sample.db";
  const auto result = fixture::RunKrxExport(
      {kSample, "-o", path, "--pictures", dir / "covers", "--no-picture-data"});
  ASSERT_EQ(result.status, 0) << result.err;
  Database db(path);
  EXPECT_TRUE(db.Query("SELECT movie_id FROM pictures WHERE data IS NOT NULL").empty());
  // The rows must still name their files, and those files must exist: --no-picture-data affects
  // only the data column.
  const auto files = db.Query("SELECT file FROM pictures WHERE file IS NOT NULL");
  ASSERT_FALSE(files.empty());
  for (const SqlRow& row : files) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / row[0].bytes)) << row[0].bytes;
  }
}

// The view movies_wide is the catalog as one table: the movies' own columns,
// then each custom field's values under its CSV heading, as the JSON export
// gives them; headings that SQLite would take for one another (it compares
// ASCII letters without regard to case) are told apart by a suffix.
TEST(SqliteFormatTest, TheWideViewIsEveryMovieWithItsCustomValues) {
  std::vector<DefinitionRecord> definitions;
  // In the registry's order of tags, as the movies' values are.
  const std::string fields[][3] = {{"\x81", "ftString", ""},
                                   {"\x8d", "ftString", ""},
                                   {"B", "FTBOOLEAN", "Seen"},
                                   {"D", "FTDATE", "year"},
                                   {"I", "FTINTEGER", "ID"},
                                   {"L", "FTLIST", ""},
                                   {"R", "FTREAL", "Price"},
                                   {"S", "ftString", "price"},
                                   {"T'", "FTTEXT", "it's"},
                                   {"U", "FTURL", "Web \"page\""},
                                   {std::string("Z\0z", 3), "ftString", std::string("a\0b", 3)}};
  for (const auto& [tag, type, name] : fields) {
    DefinitionRecord& d = definitions.emplace_back();
    d.tag = tag;
    d.name = name;
    d.type_name = type;
  }
  CatalogBuilder builder(41);
  builder.Properties().Definitions(definitions);
  // Each row has one value per field, in the order above. Some do not suit their field's type,
  // such as "abc" for the integer and "x" for the real; for those too the JSON export decides what
  // the view should hold.
  const std::vector<std::vector<std::string>> values = {
      {"e", "f", "True", "3/14/05", "42", "VHS", "6.99", "s", "a\r\nb", "http://x/", "g"},
      {"", "", "False", "", "abc", "", "x", "", "", "", ""},
      {"", "", "", "12/31/9999", "-7", "DVD", "-1.5E20", "'", "", "", std::string("n\0ul", 4)},
  };
  for (const auto& row : values) {
    MovieRecord movie;
    movie.custom_values = row;
    movie.Text(Field::OriginalTitle, row[2]);
    builder.Movie(movie);
  }
  const std::string sample = fixture::ReadFile(kSample);
  // The built catalog brings the awkward names and values, the sample file an ordinary export.
  for (const auto& [label, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"built", builder.Bytes()}, {"sample", sample}}) {
    TempDir dir;
    fixture::WriteFile(dir / "c.krx", bytes);
    ASSERT_EQ(fixture::RunKrxExport({dir / "c.krx", "-o", dir / "c.db"}).status, 0) << label;
    // With neither -o nor -f the command writes JSON to standard output.
    const auto json = fixture::RunKrxExport({dir / "c.krx"});
    const auto csv = fixture::RunKrxExport({dir / "c.krx", "-f", "csv"});
    const rapidjson::Document document = fixture::ParseJson(json.out);
    ASSERT_TRUE(document.IsObject()) << label;
    const auto& keys = document["custom_fields"]["definitions"];
    const auto& movies = document["movies"];
    Database db(dir / "c.db");

    const std::vector<std::string> names = db.ColumnNames("SELECT * FROM movies_wide");
    const std::vector<std::string> own = db.ColumnNames("SELECT * FROM movies");
    ASSERT_EQ(names.size(), own.size() + keys.Size()) << label;
    // The view must begin with the columns of movies in the same order; the loops below rely on
    // this when they find custom field k at own.size() + k.
    EXPECT_TRUE(std::equal(own.begin(), own.end(), names.begin())) << label;
    std::set<std::string> folded;
    for (std::string name : names) {
      // std::tolower takes an int that must be in the range of unsigned char, and a plain char
      // from a UTF-8 name can be negative, hence the inner cast.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(folded.insert(name).second) << label << ": " << name;
    }
    const std::string header = csv.out.substr(0, csv.out.find("\r\n"));
    std::string expected_header = "Number";
    // Starts at 2 because names[0] is the id, which the CSV does not have, and names[1] is Number,
    // already in the string.
    for (std::size_t i = 2; i < names.size(); ++i) expected_header += "," + names[i];
    if (label == "sample") {
      EXPECT_EQ(header, expected_header) << label;
    } else {
      // A field without a name goes by its tag's text, as "L" does. "year" and "ID" meet the
      // movies' own Year and id, and "price" meets "Price", so the later one gets " (2)". The NUL
      // in the last name becomes U+FFFD; its literal is split because the b would otherwise be
      // read as part of the hex escape.
      EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(own.size()),
                                         names.end()),
                (std::vector<std::string>{"\xEF\xBF\xBD", "\\x8D", "Seen", "year (2)", "ID (2)",
                                          "L", "Price", "price (2)", "it's", "Web \"page\"",
                                          "a\xEF\xBF\xBD"
                                          "b"}))
          << label;
    }

    const auto wide = db.Query("SELECT * FROM movies_wide ORDER BY id");
    const auto rows = db.Query("SELECT * FROM movies ORDER BY id");
    ASSERT_EQ(wide.size(), movies.Size()) << label;
    for (rapidjson::SizeType m = 0; m < movies.Size(); ++m) {
      for (std::size_t c = 0; c < own.size(); ++c) {
        EXPECT_EQ(wide[m][c].type, rows[m][c].type) << label << " movie " << m << " " << own[c];
        // As bytes also holds the text form of a number, this compares the INTEGER and REAL
        // columns too.
        EXPECT_EQ(wide[m][c].bytes, rows[m][c].bytes) << label << " movie " << m << " " << own[c];
      }
      for (rapidjson::SizeType k = 0; k < keys.Size(); ++k) {
        // The JSON keeps a movie's custom values under the key of each definition, while the view
        // has them by position in the order of the definitions.
        const auto& value = movies[m]["custom"][keys[k]["key"]];
        const SqlValue& actual = wide[m][own.size() + k];
        const std::string where =
            label + " movie " + std::to_string(m) + " field " + std::to_string(k);
        // This has to come before the integer case: a real that JSON shows as 42 satisfies IsInt64
        // and would then be expected as INTEGER. A real field whose value is not a number, like
        // "x", goes on to be compared as text.
        if (StringOf(keys[k]["type"]) == "real" && value.IsNumber()) {
          // A real is REAL, whether or not the JSON shows decimals.
          EXPECT_EQ(actual.type, SQLITE_FLOAT) << where;
          EXPECT_EQ(actual.real, value.GetDouble()) << where;
          continue;
        }
        // For a JSON null nothing is filled in, and the column is compared with a RecordedValue as
        // it is constructed.
        RecordedValue expected;
        if (value.IsBool()) {
          expected.kind = ExportValue::Kind::Boolean;
          expected.boolean = value.GetBool();
        } else if (value.IsInt64()) {
          expected.kind = ExportValue::Kind::Integer;
          expected.integer = value.GetInt64();
        } else if (value.IsString()) {
          expected.kind = ExportValue::Kind::Text;
          expected.text = std::string(StringOf(value));
        } else {
          EXPECT_TRUE(value.IsNull()) << where;
        }
        EXPECT_TRUE(Holds(actual, expected)) << where;
      }
    }
  }
}

// Past SQLite's limit of columns the database has no view, and says so.
TEST(SqliteFormatTest, TheWideViewIsLeftOutPastSqlitesColumnLimit) {
  sqlite3* memory = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &memory), SQLITE_OK);
  // The argument -1 reads the limit without changing it. Asking the linked library keeps the test
  // valid for a SQLite built with another limit.
  const int limit = sqlite3_limit(memory, SQLITE_LIMIT_COLUMN, -1);
  sqlite3_close(memory);
  // The 31 fields listed in SchemaIsAsDeclared, and the id. A new standard field means a change
  // here as well, or the cases below miss the limit.
  const int own = 32;  // id and the standard fields
  // One below the limit, exactly at it, and one above. With a limit of 2000 that makes 1967, 1968
  // and 1969 custom fields.
  for (const int columns : {limit - 1, limit, limit + 1}) {
    std::vector<DefinitionRecord> definitions(static_cast<std::size_t>(columns - own));
    for (std::size_t i = 0; i < definitions.size(); ++i) {
      definitions[i].tag.append("f").append(std::to_string(i));
    }
    MovieRecord movie;
    movie.custom_values.assign(definitions.size(), "v");
    TempDir dir;
    const std::string path = dir / "out.db";
    std::vector<std::string> warnings;
    {
      // The sink is used directly because its warnings are wanted. The block ends its life before
      // the database is opened, and the warnings are copied out for the checks below.
      SqliteSink writer(path, "out.db", true);
      fixture::ExportTo(
          CatalogBuilder(41).Properties().Definitions(definitions).Movie(movie).Bytes(), writer);
      warnings = writer.Warnings();
    }
    Database db(path);
    const auto views = db.Texts("SELECT name FROM sqlite_schema WHERE type = 'view'", {});
    if (columns <= limit) {
      EXPECT_EQ(views, (std::vector<std::string>{"movies_wide"})) << columns;
      EXPECT_EQ(warnings, std::vector<std::string>{}) << columns;
      EXPECT_EQ(db.ColumnNames("SELECT * FROM movies_wide").size(),
                static_cast<std::size_t>(columns));
      // Reads the last custom column: f1967 for 2000 columns. SQLite may take a double-quoted name
      // that matches no column as a string, but the result would then be the name itself and not
      // "v".
      EXPECT_EQ(
          db.Texts("SELECT \"f" + std::to_string(columns - own - 1) + "\" FROM movies_wide", {}),
          std::vector<std::string>{"v"});
    } else {
      EXPECT_EQ(views, std::vector<std::string>{}) << columns;
      EXPECT_EQ(warnings, (std::vector<std::string>{
                              "the database has no view movies_wide: its " +
                              std::to_string(columns) + " columns are more than SQLite's " +
                              std::to_string(limit) + "; the custom values are in custom_values"}));
    }
  }
}

}  // namespace
}  // namespace krx
