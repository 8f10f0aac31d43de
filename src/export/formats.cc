// The format registry: adding a format is a file of its own and a row here.
#include <array>
#include <cctype>

#include "export/csv_format.h"
#include "export/format.h"
#include "export/html_format.h"
#include "export/json_format.h"
#include "export/letterboxd_format.h"
#include "export/sqlite_format.h"
#include "export/table_columns.h"
#include "export/trakt_format.h"
#ifdef KRX_HAVE_XLSX
#include "export/xlsx_format.h"
#endif

namespace krx {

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
// The pictures' archive is written by the run's picture store, into the
// sink's file: the sink itself writes nothing.
class PictureArchiveSink final : public FormatSink {
 public:
  void Begin(const ExportCatalog&) override {}
  void Movie(const ExportMovie&) override {}
  void End(const std::optional<DamagedTail>&) override {}
};
std::unique_ptr<FormatSink> MakePictureArchiveSink(const FormatSettings&, const SinkTarget&) {
  return std::make_unique<PictureArchiveSink>();
}
const auto kMakeZip = MakePictureArchiveSink;
#else
constexpr bool kHaveZip = false;
const std::nullptr_t kMakeZip = nullptr;
#endif

const std::array kFormats{
    Format{"json",
           {".json"},
           "one JSON document (the default)",
           {},
           true,
           true,
           {},
           MakeJsonRenderer,
           nullptr},
    Format{"jsonl",
           {".jsonl"},
           "JSON Lines: one movie per line",
           kTableOptions,
           true,
           true,
           {},
           MakeJsonLinesRenderer,
           nullptr},
    Format{"csv",
           {".csv"},
           "RFC 4180 CSV with a header row",
           kCsvOptions,
           false,
           true,
           {},
           MakeCsvRenderer,
           nullptr},
    Format{"letterboxd",
           {},
           "a CSV for Letterboxd's importer: titles, years, directors, ratings, IDs; "
           "files of at most 1 MB, NAME.csv, NAME-2.csv ...",
           kLetterboxdOptions,
           false,
           true,
           {},
           MakeLetterboxdRenderer,
           nullptr,
           "left out: no title and no IMDb or TMDb ID",
           false,
           kLetterboxdFileLimit},
    Format{"trakt",
           {},
           "a CSV for Trakt's importer: IMDb and TMDb IDs, days watched, ratings",
           kTraktOptions,
           false,
           true,
           {},
           MakeTraktRenderer,
           nullptr,
           "left out: no IMDb or TMDb ID"},
    Format{"html",
           {".html", ".htm"},
           "one page to browse, covers from --pictures or inside it",
           kHtmlOptions,
           false,
           true,
           {},
           MakeHtmlRenderer,
           nullptr},
    Format{"sqlite",
           {".db", ".sqlite", ".sqlite3"},
           "an SQLite database (needs -o FILE)",
           kSqliteOptions,
           false,
           kHaveSqlite,
           "SQLite (Debian package libsqlite3-dev)",
           nullptr,
           kMakeSqlite},
    Format{"xlsx",
           {".xlsx"},
           "a spreadsheet workbook with typed cells (needs -o FILE)",
           kTableOptions,
           false,
           kHaveXlsx,
           "libxlsxwriter (Debian package libxlsxwriter-dev)",
           nullptr,
           kMakeXlsx},
    Format{"zip",
           {".zip"},
           "the embedded pictures alone, in one zip archive (needs -o FILE)",
           {},
           false,
           kHaveZip,
           "minizip (Debian package libminizip-dev)",
           nullptr,
           kMakeZip,
           {},
           true},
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
