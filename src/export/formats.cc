// The format registry: adding a format is a file of its own and a row here.
#include <array>
#include <cctype>

#include "export/csv_format.h"
#include "export/format.h"
#include "export/html_format.h"
#include "export/json_format.h"
#include "export/letterboxd_format.h"
#include "export/picture_files_format.h"
#include "export/sqlite_format.h"
#include "export/table_columns.h"
#include "export/trakt_format.h"
#ifdef KRX_HAVE_XLSX
#include "export/xlsx_format.h"
#endif

namespace krx {

std::unique_ptr<FormatSink> MakeLibrarySink(const FormatSettings& settings,
                                            const SinkTarget& target);

namespace {

#ifdef KRX_HAVE_SQLITE
constexpr bool kHaveSqlite = true;
const auto kMakeSqlite = MakeSqliteSink;
#else
constexpr bool kHaveSqlite = false;
const std::nullptr_t kMakeSqlite = nullptr;
#endif
#ifdef KRX_HAVE_XLSX
constexpr bool kHaveXlsx = true;
const auto kMakeXlsx = MakeXlsxSink;
#else
constexpr bool kHaveXlsx = false;
const std::nullptr_t kMakeXlsx = nullptr;
#endif

#ifdef KRX_HAVE_ZIP
constexpr bool kHaveZip = true;
#else
constexpr bool kHaveZip = false;
#endif

const std::array kFormats{
    Format{.name = "json",
           .endings = {".json"},
           .help = "one JSON document (the default)",
           .summary = true,
           .make_renderer = MakeJsonRenderer,
           .save_label = "JSON",
           .saved_as = ".json",
           .media_type = "application/json"},
    Format{.name = "jsonl",
           .endings = {".jsonl"},
           .help = "JSON Lines: one movie per line",
           .options = kTableOptions,
           .summary = true,
           .make_renderer = MakeJsonLinesRenderer,
           .save_label = "JSON Lines",
           .saved_as = ".jsonl",
           .media_type = "application/jsonl"},
    Format{.name = "csv",
           .endings = {".csv"},
           .help = "RFC 4180 CSV with a header row",
           .options = kCsvOptions,
           .make_renderer = MakeCsvRenderer,
           .save_label = "CSV",
           .saved_as = ".csv",
           .media_type = "text/csv"},
    Format{.name = "letterboxd",
           .help = "a CSV for Letterboxd's importer: titles, years, directors, ratings, IDs; "
                   "files of at most 1 MB, NAME.csv, NAME-2.csv ...",
           .options = kLetterboxdOptions,
           .make_renderer = MakeLetterboxdRenderer,
           .left_out = "left out: no title and no IMDb or TMDb ID",
           .save_label = "for Letterboxd (CSV)",
           .saved_as = " letterboxd.csv",
           .media_type = "text/csv",
           .file_limit = kLetterboxdFileLimit},
    Format{.name = "trakt",
           .help = "a CSV for Trakt's importer: IMDb and TMDb IDs, days watched, ratings",
           .options = kTraktOptions,
           .make_renderer = MakeTraktRenderer,
           .left_out = "left out: no IMDb or TMDb ID",
           .save_label = "for Trakt (CSV)",
           .saved_as = " trakt.csv",
           .media_type = "text/csv"},
    Format{.name = "html",
           .endings = {".html", ".htm"},
           .help = "one page to browse, covers from --pictures or inside it",
           .options = kHtmlOptions,
           .make_renderer = MakeHtmlRenderer,
           .save_label = "this page (HTML)",
           .saved_as = ".html",
           .media_type = "text/html"},
    Format{.name = "sqlite",
           .endings = {".db", ".sqlite", ".sqlite3"},
           .help = "an SQLite database (needs -o FILE)",
           .target = OutputTarget::File,
           .options = kSqliteOptions,
           .available = kHaveSqlite,
           .missing = "SQLite (Debian package libsqlite3-dev)",
           .make_sink = kMakeSqlite,
           .save_label = "an SQLite database",
           .saved_as = ".db",
           .media_type = "application/vnd.sqlite3"},
    Format{.name = "xlsx",
           .endings = {".xlsx"},
           .help = "a spreadsheet workbook with typed cells (needs -o FILE)",
           .target = OutputTarget::File,
           .options = kTableOptions,
           .available = kHaveXlsx,
           .missing = "libxlsxwriter (Debian package libxlsxwriter-dev)",
           .make_sink = kMakeXlsx,
           .save_label = "a workbook (xlsx)",
           .saved_as = ".xlsx",
           .media_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    Format{.name = "zip",
           .endings = {".zip"},
           .help = "the embedded pictures alone, in one zip archive (needs -o FILE)",
           .target = OutputTarget::Folder,
           .available = kHaveZip,
           .missing = "minizip (Debian package libminizip-dev)",
           .make_sink = MakePictureFilesSink,
           .holds_pictures = true,
           .save_label = "the pictures (zip)",
           .saved_as = " covers.zip",
           .media_type = "application/zip"},
    Format{.name = "library",
           .help = "a media server's folders: per movie a disc stub, an NFO and the poster "
                   "(needs -o FOLDER, or -o NAME.zip)",
           .target = OutputTarget::Folder,
           .make_sink = MakeLibrarySink,
           .holds_pictures = true,
           .save_label = "a media server's library (zip)",
           .saved_as = " library.zip",
           .media_type = "application/zip"},
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view TargetWord(OutputTarget target) {
  switch (target) {
    case OutputTarget::File:
      return "file";
    case OutputTarget::Folder:
      return "folder";
    case OutputTarget::Stream:
      break;
  }
  return "stream";
}

std::span<const Format> Formats() { return kFormats; }

const Format* FindFormat(std::string_view name) {
  for (const Format& format : kFormats) {
    if (EqualIgnoringCase(format.name, name)) return &format;
  }
  return nullptr;
}

const Format* FormatOfFileName(std::string_view path) {
  for (const Format& format : kFormats) {
    for (const std::string_view ending : format.endings) {
      if (ending.empty() || path.size() <= ending.size()) continue;
      const std::string_view tail = path.substr(path.size() - ending.size());
      const char before = path[path.size() - ending.size() - 1];
      if (before == '/' || before == '\\') continue;  // ".json" alone names no file of a format
      if (EqualIgnoringCase(tail, ending)) return &format;
    }
  }
  return nullptr;
}

}  // namespace krx
