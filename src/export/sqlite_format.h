// The sqlite format: the catalog as an SQLite database, built in one
// transaction through prepared statements (every value is bound, never put
// into SQL text).
//
//   catalog        key TEXT PRIMARY KEY, value: format_version, text_a to text_d,
//                  definitions_text_a and _b; damaged_tail_offset and
//                  damaged_tail_bytes_skipped when the records end in damage
//   custom_fields  tag TEXT PRIMARY KEY (the field's distinct key), name,
//                  type, default_value, list_values (a JSON array),
//                  separator, options, list_options, extra_texts (JSON
//                  arrays), tag_bytes BLOB (the tag as stored)
//   movies         id INTEGER PRIMARY KEY (the place in the file, from 1),
//                  then one column per standard field under its tag: INTEGER,
//                  TEXT, REAL for numbers, TEXT yyyy-mm-dd for dates, INTEGER
//                  0 / 1 for booleans; NULL where not set
//   custom_values  movie_id, tag, value typed by the definition; primary key
//                  (movie_id, tag); only the values that are set
//   pictures       movie_id INTEGER PRIMARY KEY, name, size, file (where
//                  --pictures wrote it), data BLOB (NULL without picture data)
//   movies_wide    a view: id, the standard fields, then one column per custom
//                  field named as in the CSV (made distinct as SQLite compares
//                  names); left out, with a warning, past SQLite's column limit
//
// Foreign keys are declared and enforced. The file is a new one that nothing
// else reads while it is built and that is thrown away after a failure: it is
// written without a rollback journal and without syncs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_record.h"
#include "export/format.h"

struct sqlite3;
struct sqlite3_stmt;

namespace krx {

class SqliteSink final : public FormatSink {
 public:
  // Opens the database at `path` (a new or empty file); messages name
  // `display_path`. Fails as krx::Error with SQLite's message.
  SqliteSink(std::string path, std::string display_path, bool picture_data);
  ~SqliteSink() override;
  SqliteSink(const SqliteSink&) = delete;
  SqliteSink& operator=(const SqliteSink&) = delete;

  bool WantsPictureData() const override { return picture_data_; }
  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  // Commits and closes the database.
  void End(const std::optional<DamagedTail>& damaged_tail) override;
  std::vector<std::string> Warnings() const override { return warnings_; }

 private:
  // The view movies_wide, when its columns fit in SQLite's limit.
  void WideView(const ExportCatalog& catalog);
  [[noreturn]] void Fail(int code) const;
  void Check(int code) const {
    if (code != 0) Fail(code);
  }
  void Execute(const char* sql);
  sqlite3_stmt* Prepare(const std::string& sql);
  void Bind(sqlite3_stmt* statement, int index, const ExportValue& value);
  void BindText(sqlite3_stmt* statement, int index, std::string_view text);
  void Step(sqlite3_stmt* statement);
  void CatalogRow(std::string_view key, const ExportValue& value);
  void FinalizeAll() noexcept;

  std::string display_path_;
  bool picture_data_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* catalog_ = nullptr;
  sqlite3_stmt* movie_ = nullptr;
  sqlite3_stmt* custom_ = nullptr;
  sqlite3_stmt* picture_ = nullptr;
  std::vector<ExportField::Type> field_types_;
  std::vector<std::string> warnings_;
};

std::unique_ptr<FormatSink> MakeSqliteSink(const FormatSettings& settings,
                                           const SinkTarget& target);

// The option is known without the library too, so that a build without the
// format names the format it belongs to.
inline std::string TakeNoPictureData(std::string_view, FormatSettings& settings) {
  settings.picture_data = false;
  return {};
}
inline constexpr FormatOption kNoPictureDataOption{
    "--no-picture-data", "", "the picture names without their bytes", TakeNoPictureData};
inline constexpr std::array<const FormatOption*, 1> kSqliteOptions{&kNoPictureDataOption};

}  // namespace krx
