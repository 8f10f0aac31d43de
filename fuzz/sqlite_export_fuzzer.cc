// Feeds arbitrary bytes as a catalog to the export's sqlite format and reads
// the database back with SQLite's C API: the catalog texts, the definitions,
// every movie's standard fields, its custom values and its picture hold what
// the export handler typed, with the picture bytes or without them.
//
// The last input byte picks the locale, the code page, whether the pictures'
// bytes go into the database and whether pictures are written (then the folder
// is checked too).
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "export_reference.h"

namespace {

using krx::ExportValue;
using krx::fuzz::Fail;
using krx::fuzz::RecordedValue;

// A database opened read-only, closed on leaving.
class Database {
 public:
  // Read-only without the create flag, so a file that is not there fails to open instead of
  // becoming a new, empty database.
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      Fail("the database does not open");
    }
  }
  // sqlite3_close refuses while a statement is still open, which is why Each finalizes its
  // statement before it returns.
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Calls `row` with each row of `sql`.
  template <typename Row>
  void Each(const char* sql, Row&& row) {
    // `row` gets the live statement: pointers taken from its columns hold only until the next
    // step, so Text and Blob copy what they read.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db_));
      Fail("a query of the database fails");
    }
    int stepped;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    // The loop ends on an error as well as after the last row, so the code of the last step
    // decides below; without that check a failed read would pass for a short table.
    sqlite3_finalize(statement);
    if (stepped != SQLITE_DONE) Fail("reading the database fails");
  }

 private:
  sqlite3* db_ = nullptr;
};

// The text is fetched before its length because sqlite3_column_text may convert the value, and
// sqlite3_column_bytes then counts the converted bytes. Taking the length from SQLite keeps zero
// bytes inside a text. NULL comes back as an empty string, so a caller that must tell the two
// apart looks at the column's type, as IsText does.
std::string Text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text != nullptr
             ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
             : std::string();
}

// SQLite gives a null pointer for a blob of no bytes as well as for NULL. Both become an empty
// string here, so the callers test for SQLITE_BLOB themselves.
std::string Blob(sqlite3_stmt* statement, int column) {
  const void* blob = sqlite3_column_blob(statement, column);
  return blob != nullptr
             ? std::string(static_cast<const char*>(blob),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
             : std::string();
}

// The type is tested first because sqlite3_column_text turns numbers into text: an integer 12
// would otherwise pass for the text "12".
bool IsText(sqlite3_stmt* statement, int column, std::string_view expected) {
  return sqlite3_column_type(statement, column) == SQLITE_TEXT &&
         Text(statement, column) == expected;
}

// Whether the column holds the value as the database types it: NULL, 0 / 1,
// an integer, the number as the nearest double (its text when out of a
// double's range), or the text.
bool Holds(sqlite3_stmt* statement, int column, const RecordedValue& value) {
  // Taken before any value is fetched, since a column's type is undefined once SQLite has
  // converted it.
  const int type = sqlite3_column_type(statement, column);
  switch (value.kind) {
    case ExportValue::Kind::Null:
      return type == SQLITE_NULL;
    case ExportValue::Kind::Boolean:
      return type == SQLITE_INTEGER &&
             sqlite3_column_int64(statement, column) == (value.boolean ? 1 : 0);
    case ExportValue::Kind::Integer:
      return type == SQLITE_INTEGER && sqlite3_column_int64(statement, column) == value.integer;
    case ExportValue::Kind::Tenths:
    case ExportValue::Kind::Decimal: {
      // A decimal beyond a double's range is kept as its text.
      if (value.kind == ExportValue::Kind::Decimal && std::isnan(value.real)) break;
      double number = 0;
      const char* end = value.text.data() + value.text.size();
      // from_chars ignores the locale, and the whole text has to be one number: "7.5" matches a
      // stored 7.5, while "7.5x" stops at the x and fails.
      const auto parsed = std::from_chars(value.text.data(), end, number);
      // Equal as numbers: a REAL column keeps a whole number as an integer
      // on disk and gives -0 back as 0.
      return parsed.ec == std::errc() && parsed.ptr == end && type == SQLITE_FLOAT &&
             sqlite3_column_double(statement, column) == number;
    }
    case ExportValue::Kind::Date:
    case ExportValue::Kind::Text:
      break;
  }
  // Dates, texts and decimals without a double all end here and must be stored as text with the
  // same bytes.
  return IsText(statement, column, value.text);
}

// The JSON array of strings `text` holds, in order.
std::vector<std::string> JsonStrings(const std::string& text) {
  rapidjson::Document document;
  // Without the flag RapidJSON would let malformed UTF-8 inside a string pass.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  // A NULL or empty column fails here too, because Text then yields no bytes and that is not JSON;
  // a definition without list values needs "[]".
  if (document.HasParseError() || !document.IsArray()) Fail("a JSON column is no array");
  std::vector<std::string> strings;
  for (const rapidjson::Value& value : document.GetArray()) {
    if (!value.IsString()) Fail("a JSON column holds a non-string");
    strings.emplace_back(value.GetString(), value.GetStringLength());
  }
  return strings;
}

std::vector<unsigned> JsonBytes(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError() || !document.IsArray()) Fail("a JSON column is no array");
  std::vector<unsigned> bytes;
  for (const rapidjson::Value& value : document.GetArray()) {
    // Negative numbers and fractions are refused. The rest stay unsigned instead of being
    // narrowed, so a stored 256 differs from any byte rather than wrapping to 0.
    if (!value.IsUint()) Fail("a JSON column holds a non-number");
    bytes.push_back(value.GetUint());
  }
  return bytes;
}

// Widens the bytes to the element type of JsonBytes, so that the two lists compare directly.
template <std::size_t N>
std::vector<unsigned> Bytes(const std::array<std::uint8_t, N>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Compares the key and value rows by lookup, as their order does not matter, and the custom field
// rows by position, as they must follow the order of the definitions.
void CheckCatalog(Database& db, const krx::fuzz::RecordingSink& reference) {
  const krx::ExportCatalog& catalog = reference.catalog;
  std::map<std::string, RecordedValue> expected{
      {"format_version", {ExportValue::Kind::Text, false, 0, catalog.format_version}},
      {"text_a", {ExportValue::Kind::Text, false, 0, catalog.texts[0]}},
      {"text_b", {ExportValue::Kind::Text, false, 0, catalog.texts[1]}},
      {"text_c", {ExportValue::Kind::Text, false, 0, catalog.texts[2]}},
      {"text_d", {ExportValue::Kind::Text, false, 0, catalog.texts[3]}},
      {"definitions_text_a", {ExportValue::Kind::Text, false, 0, catalog.definitions_texts[0]}},
      {"definitions_text_b", {ExportValue::Kind::Text, false, 0, catalog.definitions_texts[1]}}};
  // These two rows are expected only when the reference met a damaged tail; in an export of an
  // undamaged catalog they would be unknown keys and fail.
  if (reference.tail) {
    expected["damaged_tail_offset"] = {
        ExportValue::Kind::Integer, false, static_cast<std::int64_t>(reference.tail->offset), {}};
    expected["damaged_tail_bytes_skipped"] = {
        ExportValue::Kind::Integer, false, static_cast<std::int64_t>(reference.tail->size), {}};
  }
  // The lookup catches unknown keys and wrong values, the count a shortfall: 7 rows are due, or 9
  // with a damaged tail.
  std::size_t rows = 0;
  db.Each("SELECT key, value FROM catalog", [&](sqlite3_stmt* row) {
    const auto found = expected.find(Text(row, 0));
    if (found == expected.end() || !Holds(row, 1, found->second)) Fail("a catalog row differs");
    ++rows;
  });
  if (rows != expected.size()) Fail("the catalog table misses a row");

  std::size_t next = 0;
  db.Each(
      "SELECT tag, name, type, default_value, list_values, separator, options, list_options, "
      "extra_texts, tag_bytes FROM custom_fields ORDER BY rowid",
      [&](sqlite3_stmt* row) {
        // Tested before indexing, so a surplus row is reported instead of reading past the
        // definitions. Too few rows show after the query, when `next` has not reached the end.
        if (next >= catalog.definitions.size()) Fail("a custom field too many");
        const krx::ExportDefinition& d = catalog.definitions[next++];
        if (!IsText(row, 0, d.key) || !IsText(row, 1, d.name) ||
            !IsText(row, 2, krx::FieldTypeWord(d.type)) || !IsText(row, 3, d.default_value) ||
            JsonStrings(Text(row, 4)) !=
                std::vector<std::string>(d.list_values.begin(), d.list_values.end()) ||
            !IsText(row, 5, d.separator) || JsonBytes(Text(row, 6)) != Bytes(d.options) ||
            JsonBytes(Text(row, 7)) != Bytes(d.list_options) ||
            JsonStrings(Text(row, 8)) !=
                std::vector<std::string>(d.extra_texts.begin(), d.extra_texts.end()) ||
            sqlite3_column_type(row, 9) != SQLITE_BLOB || Blob(row, 9) != d.tag_bytes) {
          Fail("a custom field row differs from its definition");
        }
      });
  if (next != catalog.definitions.size()) Fail("the custom fields table misses a definition");
}

// Checks three tables against the recorded movies. Movies and pictures are walked in step with
// rows sorted by id, which relies on the recorded places ascending; custom values are looked up by
// key.
void CheckMovies(Database& db, const krx::fuzz::RecordingSink& reference, bool picture_data) {
  const std::vector<krx::fuzz::RecordedMovie>& movies = reference.movies;
  std::size_t next = 0;
  // Selecting every column lets the check see the table's own column names and their order, not
  // just the values.
  db.Each("SELECT * FROM movies ORDER BY id", [&](sqlite3_stmt* row) {
    if (next >= movies.size()) Fail("a movie row too many");
    const krx::fuzz::RecordedMovie& movie = movies[next++];
    if (sqlite3_column_count(row) != static_cast<int>(1 + movie.fields.size())) {
      Fail("the movies table has a column too many or too few");
    }
    if (sqlite3_column_int64(row, 0) != static_cast<sqlite3_int64>(movie.place))
      Fail("a movie's id is not its place");
    for (std::size_t i = 0; i < movie.fields.size(); ++i) {
      // Column 0 is the id, so field 0 is in column 1 and a movie with 3 fields needs 4 columns.
      const int column = static_cast<int>(i + 1);
      if (movie.fields[i].first != sqlite3_column_name(row, column))
        Fail("a movie column is misnamed");
      if (!Holds(row, column, movie.fields[i].second))
        Fail("a movie's field differs from its typed value");
    }
  });
  if (next != movies.size()) Fail("the movies table misses a movie");

  // Keyed by (place, tag): the table's own order is its primary key's.
  std::map<std::pair<std::uint64_t, std::string>, const RecordedValue*> custom;
  for (const krx::fuzz::RecordedMovie& movie : movies) {
    for (const auto& [tag, value] : movie.custom) {
      // A null value must have no row at all, so it is left out here and a row for it counts as
      // one that no movie has. The map points into `reference`, which has to outlive it.
      if (value.kind != ExportValue::Kind::Null)
        custom.emplace(std::pair(movie.place, tag), &value);
    }
  }
  db.Each("SELECT movie_id, tag, value FROM custom_values", [&](sqlite3_stmt* row) {
    const auto found =
        custom.find({static_cast<std::uint64_t>(sqlite3_column_int64(row, 0)), Text(row, 1)});
    if (found == custom.end()) Fail("a custom value that no movie has");
    if (!Holds(row, 2, *found->second)) Fail("a custom value differs from its typed value");
    // Each match is removed, so a second row with the same key fails the lookup and whatever
    // remains at the end was never stored.
    custom.erase(found);
  });
  if (!custom.empty()) Fail("the custom values table misses a value");

  // Movies without a picture have no row and are skipped, before each row and once more after the
  // last. With 4 movies and pictures on movies 0 and 2, the rows leave `next` at 1 and then 3; the
  // final skip passes movie 3 and reaches 4, the number of movies.
  next = 0;
  db.Each("SELECT movie_id, name, size, file, data FROM pictures ORDER BY movie_id",
          [&](sqlite3_stmt* row) {
            while (next < movies.size() && !movies[next].picture) ++next;
            if (next >= movies.size()) Fail("a picture that no movie has");
            const krx::fuzz::RecordedMovie& movie = movies[next++];
            const krx::fuzz::RecordedPicture& picture = *movie.picture;
            if (sqlite3_column_int64(row, 0) != static_cast<sqlite3_int64>(movie.place) ||
                !IsText(row, 1, picture.name) || sqlite3_column_type(row, 2) != SQLITE_INTEGER ||
                sqlite3_column_int64(row, 2) != static_cast<sqlite3_int64>(picture.size)) {
              Fail("a picture row differs from its movie's picture");
            }
            // A picture that was not written to a folder must have NULL here, not an empty text.
            if (picture.file ? !IsText(row, 3, *picture.file)
                             : sqlite3_column_type(row, 3) != SQLITE_NULL) {
              Fail("a picture's file differs from where it was written");
            }
            // The bytes are due only if the setting asks for them and the reference has them; in
            // the other cases the column must be NULL, though name and size are still required.
            if (picture_data && picture.data) {
              if (sqlite3_column_type(row, 4) != SQLITE_BLOB || Blob(row, 4) != *picture.data) {
                Fail("a picture's data differs from its bytes");
              }
            } else if (sqlite3_column_type(row, 4) != SQLITE_NULL) {
              Fail("a picture's data is there without picture data");
            }
          });
  while (next < movies.size() && !movies[next].picture) ++next;
  if (next != movies.size()) Fail("the pictures table misses a picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The byte is only peeked at: it stays part of the catalog bytes as well. Empty input counts as
  // choice 0.
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  // This bit works in reverse: set, it leaves the bytes out. Choice 0x00 stores them in the
  // database and writes no folder, 0x10 does both, and 0x18 writes the folder alone.
  const bool picture_data = (choice & 0x08) == 0;
  const bool with_pictures = (choice & 0x10) != 0;
  const std::filesystem::path& root = krx::fuzz::Scratch::Get().Fresh();

  std::optional<krx::PictureStore> reference_store;
  // The reference and the export get separate folders, so that neither overwrites the other's
  // pictures and the two can be compared.
  if (with_pictures) reference_store.emplace(krx::fuzz::MakeStore(root / "reference"));
  const auto reference =
      krx::fuzz::Record(bytes, choice, reference_store ? &*reference_store : nullptr);

  krx::FormatSettings settings;
  settings.picture_data = picture_data;
  settings.picture_column = with_pictures;
  const std::string file = krx::fuzz::EmptyFile(root / "catalog.sqlite");
  std::optional<krx::PictureStore> store;
  if (with_pictures) store.emplace(krx::fuzz::MakeStore(root / "export"));
  // As the program runs it: the sink and the pictures on a worker beside the reading.
  const krx::fuzz::ExportRun run{*krx::FindFormat("sqlite"), settings, {file, file}, nullptr,
                                 store ? &*store : nullptr,  2};
  // On false there is no database to compare, and the input ends here; `reference` is dereferenced
  // only past this point.
  if (!krx::fuzz::ExportAsReference(bytes, choice, run, reference.get(), reference_store, store,
                                    root)) {
    return 0;
  }
  Database db(file);
  CheckCatalog(db, *reference);
  CheckMovies(db, *reference, picture_data);
  return 0;
}
