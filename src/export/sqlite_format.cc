#include "export/sqlite_format.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "export/json_text.h"
#include "export/sqlite_descriptor_vfs.h"
#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/staged_output_file.h"
#include "platform/writer.h"

namespace krx {

namespace {

// The tables before and after movies, whose columns are the catalog's fields.
// The comments inside the statements are kept in the database's schema, where
// sqlite3's .schema and other tools show them.
constexpr const char* kSchemaBeforeMovies = R"(
CREATE TABLE catalog (
  -- One row a fact about the catalog:
  --   format_version              the file's format version, such as 4.1
  --   text_a, text_b, text_c, text_d
  --                               the four texts of the catalog's properties,
  --                               kept as stored (the cataloguer writes them;
  --                               what it shows them as is not known)
  --   definitions_text_a, definitions_text_b
  --                               the two texts stored before the custom
  --                               field definitions, likewise
  --   damaged_tail_offset, damaged_tail_bytes_skipped
  --                               only when the movie records end in damage:
  --                               where, and how many bytes were passed over
  key TEXT PRIMARY KEY NOT NULL,
  value
);
CREATE TABLE custom_fields (
  -- One row a custom field definition, in the catalog's order of tags.
  tag TEXT PRIMARY KEY NOT NULL,  -- the field's distinct key
  name TEXT NOT NULL,
  type TEXT NOT NULL,             -- string, integer, real, boolean, date, list, text or url
  default_value TEXT NOT NULL,
  list_values TEXT NOT NULL,      -- a JSON array of texts
  separator TEXT NOT NULL,
  options TEXT NOT NULL,          -- JSON arrays of the stored option bytes
  list_options TEXT NOT NULL,
  extra_texts TEXT NOT NULL,      -- a JSON array of the three stored extra texts
  tag_bytes BLOB NOT NULL         -- the tag as stored, before conversion
);
)";
constexpr const char* kSchemaAfterMovies = R"(
CREATE TABLE custom_values (
  -- The custom values that are set, typed by their definition; every movie
  -- with one column per custom field is the view movies_wide.
  movie_id INTEGER NOT NULL REFERENCES movies (id),
  tag TEXT NOT NULL REFERENCES custom_fields (tag),
  value,
  PRIMARY KEY (movie_id, tag)
) WITHOUT ROWID;
CREATE TABLE pictures (
  -- One row a movie with a picture; data is NULL with --no-picture-data.
  movie_id INTEGER PRIMARY KEY REFERENCES movies (id),
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  file TEXT,                      -- where --pictures wrote it
  data BLOB
);
)";

std::string_view ColumnType(ExportField::Type type) {
  switch (type) {
    case ExportField::Type::Integer:
    case ExportField::Type::Boolean:
      return "INTEGER";
    case ExportField::Type::Number:
      return "REAL";
    case ExportField::Type::Date:
    case ExportField::Type::String:
      break;
  }
  return "TEXT";
}

// An SQL identifier for `name`, quoted.
std::string Identifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

// An SQL text literal for `text`, quoted; one holding a zero byte, which
// would end the statement's text, as the cast of its bytes in hex.
std::string TextLiteral(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string literal = "CAST(X'";
    for (const char c : text) {
      literal.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
      literal.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    return literal + "' AS TEXT)";
  }
  std::string literal = "'";
  for (const char c : text) {
    literal.push_back(c);
    if (c == '\'') literal.push_back('\'');
  }
  return literal + "'";
}

// The names of the view's columns: the given ones, each made distinct as
// SQLite compares names (ASCII letters without regard to case) by a suffix
// " (2)", " (3)" ... where an earlier one took it; a zero byte, which no SQL
// name can hold, becomes U+FFFD.
class ColumnNames {
 public:
  std::string Next(std::string_view wanted) {
    std::string name;
    for (const char c : wanted) {
      if (c == '\0') {
        name += "\xEF\xBF\xBD";
      } else {
        name.push_back(c);
      }
    }
    if (taken_.insert(Folded(name)).second) return name;
    for (std::size_t suffix = 2;; ++suffix) {
      std::string numbered = name + " (" + std::to_string(suffix) + ")";
      if (taken_.insert(Folded(numbered)).second) return numbered;
    }
  }

 private:
  static std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  std::unordered_set<std::string> taken_;
};

// The JSON text that `fill` writes.
template <typename Fill>
std::string JsonText(Fill&& fill) {
  std::string text;
  {
    StringWriter out(text);
    JsonOut json(out);
    fill(json);
    json.Drain();
    out.Flush();
  }
  return text;
}

std::string JsonBytes(const std::array<std::uint8_t, 4>& bytes) {
  return JsonText([&](JsonOut& json) {
    json.StartArray();
    for (const std::uint8_t byte : bytes) json.Uint(byte);
    json.EndArray();
  });
}

template <typename Texts>
std::string JsonStrings(const Texts& texts) {
  return JsonText([&](JsonOut& json) {
    json.StartArray();
    for (const std::string_view text : texts) JsonString(json, text);
    json.EndArray();
  });
}

}  // namespace

SqliteSink::SqliteSink(std::string path, std::string display_path, bool picture_data)
    : display_path_(std::move(display_path)), picture_data_(picture_data) {
  // SQLite's count of its memory takes a lock at every allocation; nothing
  // here reads it. Set before SQLite starts, once (later it is refused).
  static const int counting_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(counting_off);
  // One thread uses the connection: no mutex around it. SQLite takes the
  // file name in UTF-8.
  const int opened = sqlite3_open_v2(
      PathAsUtf8(path).c_str(), &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, DescriptorVfs());
  if (opened != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw Error("Cannot write the database \"" + display_path_ + "\": " + message);
  }
}

SqliteSink::~SqliteSink() {
  FinalizeAll();
  sqlite3_close_v2(db_);
}

void SqliteSink::FinalizeAll() noexcept {
  for (sqlite3_stmt** statement : {&catalog_, &movie_, &custom_, &picture_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
}

void SqliteSink::Fail(int code) const {
  const int error_number = errno;  // the failed write's, where SQLite keeps none
  std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  // The system's cause, as for any other file: SQLite's own texts ("disk I/O
  // error", "database or disk is full") do not say it, and it keeps no
  // system error for a full disk nor always for a failed write.
  const int system_error = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
  const int failed = (db_ != nullptr ? sqlite3_errcode(db_) : code) & 0xFF;
  if (failed == SQLITE_FULL) {
    message = DiskFullDescription();
  } else if (failed == SQLITE_IOERR && system_error != 0) {
    message = OsErrorDescription(system_error);
  } else if (failed == SQLITE_IOERR && error_number != 0) {
    message = TrimmedDescription(std::strerror(error_number));
  }
  throw Error("Cannot write the database \"" + display_path_ + "\": " + message);
}

void SqliteSink::Execute(const char* sql) {
  Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

sqlite3_stmt* SqliteSink::Prepare(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
  return statement;
}

void SqliteSink::BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  // A null pointer would bind NULL rather than an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  Check(sqlite3_bind_text64(statement, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void SqliteSink::Bind(sqlite3_stmt* statement, int index, const ExportValue& value) {
  switch (value.kind) {
    case ExportValue::Kind::Null:
      Check(sqlite3_bind_null(statement, index));
      return;
    case ExportValue::Kind::Boolean:
      Check(sqlite3_bind_int(statement, index, value.boolean ? 1 : 0));
      return;
    case ExportValue::Kind::Integer:
      Check(sqlite3_bind_int64(statement, index, value.integer));
      return;
    case ExportValue::Kind::Tenths:
      // As near as a double comes to the exact tenths, as the decimal's text would give.
      Check(sqlite3_bind_double(statement, index, static_cast<double>(value.integer) / 10));
      return;
    case ExportValue::Kind::Decimal:
      if (std::isnan(value.real())) break;  // out of a double's range: kept as its text
      Check(sqlite3_bind_double(statement, index, value.real()));
      return;
    case ExportValue::Kind::Date: {
      std::string iso;
      const std::string_view text = ValueText(value, iso);
      Check(sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8));
      return;
    }
    case ExportValue::Kind::Text:
      break;
  }
  BindText(statement, index, value.text);
}

void SqliteSink::Step(sqlite3_stmt* statement) {
  const int stepped = sqlite3_step(statement);
  if (stepped != SQLITE_DONE) Fail(stepped);
  Check(sqlite3_reset(statement));
}

void SqliteSink::CatalogRow(std::string_view key, const ExportValue& value) {
  BindText(catalog_, 1, key);
  Bind(catalog_, 2, value);
  Step(catalog_);
}

void SqliteSink::Begin(const ExportCatalog& catalog) {
  // Text-heavy rows fill 16 KiB pages with less overhead than the default 4 KiB;
  // the page cache stays at SQLite's default of about 2 MB. The rows refer to
  // the movies and definitions written before them, so the references are not
  // looked up again for each row (the setting is the connection's, not the file's).
  Execute(
      "PRAGMA foreign_keys = OFF; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
      "PRAGMA locking_mode = EXCLUSIVE; PRAGMA page_size = 16384");
  Execute("BEGIN");
  Execute(kSchemaBeforeMovies);
  std::string movies = "CREATE TABLE movies (\n  id INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO movies VALUES (?";
  for (const ExportField& field : catalog.fields) {
    movies += ",\n  " + Identifier(field.tag) + " " + std::string(ColumnType(field.type));
    insert += ", ?";
    field_types_.push_back(field.type);
  }
  Execute((movies + "\n)").c_str());
  Execute(kSchemaAfterMovies);
  WideView(catalog);
  movie_ = Prepare(insert + ")");
  catalog_ = Prepare("INSERT INTO catalog VALUES (?, ?)");
  custom_ = Prepare("INSERT INTO custom_values VALUES (?, ?, ?)");
  picture_ = Prepare("INSERT INTO pictures VALUES (?, ?, ?, ?, ?)");

  CatalogRow("format_version", ExportValue::Text(catalog.format_version));
  static constexpr std::array<std::string_view, 4> kTexts{"text_a", "text_b", "text_c", "text_d"};
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    CatalogRow(kTexts[i], ExportValue::Text(catalog.texts[i]));
  }
  CatalogRow("definitions_text_a", ExportValue::Text(catalog.definitions_texts[0]));
  CatalogRow("definitions_text_b", ExportValue::Text(catalog.definitions_texts[1]));

  sqlite3_stmt* definition =
      Prepare("INSERT INTO custom_fields VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  try {
    for (const ExportDefinition& d : catalog.definitions) {
      const std::string list_values = JsonStrings(d.list_values);
      const std::string options = JsonBytes(d.options);
      const std::string list_options = JsonBytes(d.list_options);
      const std::string extra_texts = JsonStrings(d.extra_texts);
      int column = 0;
      for (const std::string_view text :
           {std::string_view(d.key), std::string_view(d.name), FieldTypeWord(d.type),
            std::string_view(d.default_value), std::string_view(list_values),
            std::string_view(d.separator), std::string_view(options),
            std::string_view(list_options), std::string_view(extra_texts)}) {
        BindText(definition, ++column, text);
      }
      // The stored bytes, which the key may show only in part.
      Check(sqlite3_bind_blob64(definition, ++column, d.tag_bytes.data(), d.tag_bytes.size(),
                                SQLITE_TRANSIENT));
      Step(definition);
    }
  } catch (...) {
    sqlite3_finalize(definition);
    throw;
  }
  Check(sqlite3_finalize(definition));
}

void SqliteSink::WideView(const ExportCatalog& catalog) {
  const std::size_t columns = 1 + catalog.fields.size() + catalog.definitions.size();
  const auto limit = static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, -1));
  if (columns > limit) {
    warnings_.push_back("the database has no view movies_wide: its " + std::to_string(columns) +
                        " columns are more than SQLite's " + std::to_string(limit) +
                        "; the custom values are in custom_values");
    return;
  }
  ColumnNames names;
  std::string view =
      "CREATE VIEW movies_wide AS\n"
      "  -- Every movie, its standard fields and one column per custom field,\n"
      "  -- named as in the CSV export; NULL where a value is not set.\n"
      "  SELECT id";
  names.Next("id");
  for (const ExportField& field : catalog.fields) {
    names.Next(field.tag);  // distinct already: taken as they are
    view += ", " + Identifier(field.tag);
  }
  for (const ExportDefinition& definition : catalog.definitions) {
    view += ",\n    (SELECT value FROM custom_values WHERE movie_id = movies.id AND tag = " +
            TextLiteral(definition.key) + ") AS " + Identifier(names.Next(definition.column));
  }
  view += "\n  FROM movies";
  sqlite3_stmt* statement = Prepare(view);
  const int stepped = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (stepped != SQLITE_DONE) Fail(stepped);
}

void SqliteSink::Movie(const ExportMovie& movie) {
  const auto id = static_cast<sqlite3_int64>(movie.place);
  Check(sqlite3_bind_int64(movie_, 1, id));
  int column = 1;
  for (const NamedValue& field : movie.fields) Bind(movie_, ++column, field.value);
  Step(movie_);

  for (const NamedValue& custom : movie.custom) {
    if (custom.value.kind == ExportValue::Kind::Null) continue;
    Check(sqlite3_bind_int64(custom_, 1, id));
    BindText(custom_, 2, custom.name);
    Bind(custom_, 3, custom.value);
    Step(custom_);
  }

  if (movie.picture) {
    const ExportPicture& picture = *movie.picture;
    Check(sqlite3_bind_int64(picture_, 1, id));
    BindText(picture_, 2, picture.name);
    Check(sqlite3_bind_int64(picture_, 3, static_cast<sqlite3_int64>(picture.size)));
    if (picture.file) {
      BindText(picture_, 4, *picture.file);
    } else {
      Check(sqlite3_bind_null(picture_, 4));
    }
    // The bytes are read for the pictures folder too: kept only when asked for.
    if (picture_data_ && picture.data) {
      Check(picture.data->empty() ? sqlite3_bind_zeroblob(picture_, 5, 0)
                                  : sqlite3_bind_blob64(picture_, 5, picture.data->data(),
                                                        picture.data->size(), SQLITE_STATIC));
    } else {
      Check(sqlite3_bind_null(picture_, 5));
    }
    Step(picture_);
  }
}

void SqliteSink::End(const std::optional<DamagedTail>& damaged_tail) {
  if (damaged_tail) {
    CatalogRow("damaged_tail_offset",
               ExportValue::Integer(static_cast<std::int64_t>(damaged_tail->offset)));
    CatalogRow("damaged_tail_bytes_skipped",
               ExportValue::Integer(static_cast<std::int64_t>(damaged_tail->size)));
  }
  Execute("COMMIT");
  FinalizeAll();
  const int closed = sqlite3_close(db_);
  if (closed != SQLITE_OK) Fail(closed);
  db_ = nullptr;
}

std::unique_ptr<FormatSink> MakeSqliteSink(const FormatSettings& settings,
                                           const SinkTarget& target) {
  return std::make_unique<SqliteSink>(std::string(target.file), std::string(target.display_path),
                                      settings.picture_data);
}

}  // namespace krx
