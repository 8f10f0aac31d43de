// An output format of the export: a renderer or a sink, and one row of the
// format registry.
//
// A renderer writes a byte stream. Each worker of the pipeline has one of its
// own and renders only some of the movies, so a movie's bytes depend on that
// movie, the catalog and whether it is the first (place 1) alone. The factory
// is called once per worker (once with none); Begin and End are called on the
// first worker's instance, before and after the movies, on the reading thread,
// which also renders on it the movies of large records while the workers wait.
// An instance is used by one thread at a time.
//
// A sink builds a file of its own (a database, a workbook): it takes every
// movie in file order, one at a time, on one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_record.h"
#include "platform/writer.h"

namespace krx {

// What the command line says about a format beyond its name: --pictures for
// every format, and the values of the options that formats take (each kept
// by its option's row, FormatOption::take).
struct FormatSettings {
  // A column that --columns chooses: its heading and the field it shows.
  struct Column {
    std::string heading;
    std::string field;
    friend bool operator==(const Column&, const Column&) = default;
  };

  bool picture_column = false;   // a Picture column naming the written files
  char delimiter = ',';          // --delimiter: the field separator
  bool byte_order_mark = false;  // --bom: a UTF-8 byte-order mark first
  bool escape_formulas = false;  // --escape-formulas: texts a spreadsheet would run, kept text
  bool picture_data = true;      // not --no-picture-data: the pictures' bytes as BLOBs
  std::vector<Column> columns;   // --columns; empty: every field
  std::string watched_date;      // --watched-date: the field of the day watched
  std::string tags;              // --tags: the field of the tags
  bool embed_pictures = false;   // --embed-pictures: the pictures inside the output
  // Not of the command line: the language tag of the locale's collation, by
  // which a page orders titles as the other formats' readers would; empty:
  // by the reader's own language.
  std::string collation;
};

class FormatRenderer {
 public:
  virtual ~FormatRenderer() = default;
  // Called on every instance, the workers' included, before any movie: what
  // the renderer needs of the catalog to render a movie (the columns chosen).
  virtual void Prepare(const ExportCatalog& catalog) { static_cast<void>(catalog); }
  virtual void Begin(const ExportCatalog& catalog, Writer& out) = 0;
  virtual void Movie(const ExportMovie& movie, Writer& out) = 0;
  virtual void End(const std::optional<DamagedTail>& damaged_tail, Writer& out) = 0;
  // The movies this instance left out because the format cannot hold them;
  // the format's row says why (Format::left_out).
  virtual std::uint64_t LeftOut() const { return 0; }
  // Whether Movie needs the picture bytes (ExportPicture::data).
  virtual bool WantsPictureData() const { return false; }
  // What the user should know about the output, one warning a text.
  virtual std::vector<std::string> Warnings() const { return {}; }
};

class FormatSink {
 public:
  virtual ~FormatSink() = default;
  // Whether Movie needs the picture bytes (ExportPicture::data).
  virtual bool WantsPictureData() const { return false; }
  virtual void Begin(const ExportCatalog& catalog) = 0;
  virtual void Movie(const ExportMovie& movie) = 0;
  // Completes the file; failures are raised here at the latest.
  virtual void End(const std::optional<DamagedTail>& damaged_tail) = 0;
  // What the user should know about the file once End has run, one warning a text.
  virtual std::vector<std::string> Warnings() const { return {}; }
};

// The files of a folder format's output: a folder of its own, or a zip
// archive of the same tree. A path is relative, its parts separated by "/",
// each a plain name (no "\\" or ":", not "." or ".."); a path is added once.
// Files are added on one thread, in the order they are to be written.
class FileTree {
 public:
  virtual ~FileTree() = default;
  virtual void Add(std::string_view path, std::string_view bytes) = 0;
};

// Where a sink builds its output: a file format an existing empty file at
// `file`, a folder format the tree `tree`; named `display_path` in messages.
struct SinkTarget {
  std::string_view file;
  std::string_view display_path;
  FileTree* tree = nullptr;
};

// What a format writes, which the run stages and publishes whole: a byte
// stream (a renderer's: a file, or standard output), a file that a sink
// builds itself, or a folder of files that a sink adds to a FileTree (an
// output named *.zip gets the same tree as one archive).
enum class OutputTarget : std::uint8_t { Stream, File, Folder };

// An option that formats take beyond those every format takes, declared by
// the file of the format that takes it; formats that take the same option
// share its row.
struct FormatOption {
  std::string_view name;        // "--delimiter"
  std::string_view value_name;  // "C" in the help; empty for a flag
  std::string_view help;        // its help, after the names of the formats that take it
  // Checks the value given (empty for a flag) and keeps it in `settings`;
  // returns why the value is wrong, or an empty text.
  std::string (*take)(std::string_view value, FormatSettings& settings);
};

struct Format {
  std::string_view name;
  std::array<std::string_view, 3> endings = {};  // output file endings that choose it, dot included
  std::string_view help;                         // its line in the help text
  OutputTarget target = OutputTarget::Stream;
  std::span<const FormatOption* const> options = {};  // the options it takes
  bool summary = false;                               // --info writes its summary in it
  bool available = true;                              // whether this build has it
  std::string_view missing = {};                      // when not: the library the build lacked
  // A Stream format's renderer, or the sink of the others, for a format this build has.
  std::function<std::unique_ptr<FormatRenderer>(const FormatSettings& settings)> make_renderer =
      nullptr;
  std::function<std::unique_ptr<FormatSink>(const FormatSettings& settings,
                                            const SinkTarget& target)>
      make_sink = nullptr;
  // What the warning says of the movies its renderers left out, after "N movies".
  std::string_view left_out = {};
  // The output holds the pictures itself, which --pictures would write again.
  bool holds_pictures = false;
  // How krx.html offers it: the save button's words, the saved file's name
  // after the catalog's ("Movies" + ".xlsx"), its media type. No words: no button.
  std::string_view save_label = {};
  std::string_view saved_as = {};
  std::string_view media_type = {};
  // The largest file its importer takes, in bytes, or 0: past it the output
  // is written in parts (OutputParts), and refused on a stream.
  std::uint64_t file_limit = 0;

  // A sink's output cannot go to standard output.
  bool writes_file() const { return target != OutputTarget::Stream; }
};

// The words --formats and --help write for a target.
std::string_view TargetWord(OutputTarget target);

// Every format, this build's or not, the default first.
std::span<const Format> Formats();
// The format of that name, in any case; null for none.
const Format* FindFormat(std::string_view name);
// The format whose ending the file name has, in any case; null for none.
const Format* FormatOfFileName(std::string_view path);

}  // namespace krx
