// Feeds arbitrary bytes as a catalog to every format of the registry, the one
// chosen by the input, with the options it takes set from the input too:
// formats added later are fuzzed without a target of their own. Where the
// reference does not load the catalog, the export fails alike; otherwise it
// succeeds, and a text format's output is UTF-8 (the csv format's strict
// RFC 4180 with rows of one width), a file format's file a complete zip archive
// or SQLite database, and nothing else is left beside it.
//
// The last input byte picks the locale and the code page (as the other
// fuzzers do) and whether pictures are written; the byte before it picks the
// format, and the one before that the option values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/encodings.h>
#include <rapidjson/stream.h>

#include "export/file_tree.h"
#include "export/picture_archive.h"
#include "export_reference.h"

namespace {

using krx::fuzz::Fail;

bool IsUtf8(const std::string& text) {
  rapidjson::StringStream in(text.c_str());
  while (static_cast<std::size_t>(in.Tell()) < text.size()) {
    unsigned codepoint = 0;
    if (!rapidjson::UTF8<>::Decode(in, &codepoint)) return false;
  }
  return true;
}

// The width of every record of a strict RFC 4180 CSV ("," and CR LF), or
// nothing when it is not one or its records differ in width.
std::optional<std::size_t> CsvWidth(std::string_view text) {
  std::optional<std::size_t> width;
  std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (at < text.size()) {
    std::size_t fields = 0;
    for (;;) {
      ++fields;
      if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
          if (at >= text.size()) return std::nullopt;
          if (text[at] != '"') continue;
          if (at + 1 < text.size() && text[at + 1] == '"') {
            ++at;
            continue;
          }
          ++at;
          break;
        }
      } else {
        for (; at < text.size() && text[at] != ',' && text[at] != '\r'; ++at) {
          if (text[at] == '"' || text[at] == '\n') return std::nullopt;
        }
      }
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (text.substr(at, 2) != "\r\n") return std::nullopt;
      at += 2;
      break;
    }
    if (width && *width != fields) return std::nullopt;
    width = fields;
  }
  return width;
}

// Values for the options formats take, each naming a field every catalog has.
std::string OptionValue(std::string_view option, std::uint8_t choice) {
  if (option == "--columns") {
    static const char* const kLists[] = {"OriginalTitle", "Comments",
                                         "Title=OriginalTitle,Year,URL", "Year,Director,Rating"};
    return kLists[choice % 4];
  }
  if (option == "--delimiter") return choice % 2 ? ";" : "\\t";
  if (option == "--watched-date") return "Date";
  if (option == "--tags") return choice % 2 ? "Category" : "Comments";
  return "";  // a flag
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t choice = data[size - 1];
  const std::uint8_t format_choice = data[size - 2];
  const std::uint8_t option_choice = data[size - 3];
  std::vector<const krx::Format*> formats;
  for (const krx::Format& format : krx::Formats()) {
    if (format.available) formats.push_back(&format);
  }
  const krx::Format& format = *formats[format_choice % formats.size()];
  const bool with_pictures = (choice & 0x40) != 0 && !format.holds_pictures;
  const bool folder_format = format.target == krx::OutputTarget::Folder;
  const std::filesystem::path& root = krx::fuzz::Scratch::Get().Fresh();

  std::optional<krx::PictureStore> reference_store;
  if (with_pictures) reference_store.emplace(krx::fuzz::MakeStore(root / "reference"));
  const auto reference =
      krx::fuzz::Record(bytes, choice, reference_store ? &*reference_store : nullptr);

  krx::FormatSettings settings;
  settings.picture_column = with_pictures;
  for (std::size_t i = 0; i < format.options.size(); ++i) {
    // Each option given or not by a bit of its own, its value by the rest.
    if ((option_choice >> (i % 8)) % 2 == 0) continue;
    const krx::FormatOption& option = *format.options[i];
    const std::string wrong =
        option.take(OptionValue(option.name, option_choice / 3 + i), settings);
    if (!wrong.empty()) {
      std::fprintf(stderr, "%s\n", wrong.c_str());
      Fail("an option value the command line takes was refused");
    }
  }

  const std::filesystem::path folder = root / "out";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / ("catalog." + std::string(format.name));
  std::string path;
  if (format.writes_file()) path = krx::fuzz::EmptyFile(file);
  std::string text;
  std::optional<krx::PictureStore> store;
  if (with_pictures) store.emplace(krx::fuzz::MakeStore(root / "export"));
  // A folder format's tree: the zip archive an output named *.zip gets.
  std::optional<krx::ArchiveTree> tree;
  if (folder_format) tree.emplace(krx::PictureArchive::Create(path, path));
  const krx::fuzz::ExportRun run{format,
                                 settings,
                                 {path, path, tree ? &*tree : nullptr},
                                 format.writes_file() ? nullptr : &text,
                                 store ? &*store : nullptr,
                                 static_cast<unsigned>(choice % 3)};
  if (folder_format) {
    // Its files go into its own tree: compared with the reference's load alone.
    const auto failure = krx::fuzz::Export(bytes, choice, run);
    if (failure.has_value() != (reference == nullptr)) {
      std::fprintf(stderr, "%s\n", failure.value_or("(loaded)").c_str());
      Fail("a folder format's export and the reference disagree on the catalog");
    }
    if (!failure) tree->Finish();
    tree.reset();
    store.reset();
  } else if (!krx::fuzz::ExportAsReference(bytes, choice, run, reference.get(), reference_store,
                                           store, root)) {
    return 0;
  }
  if (reference == nullptr) return 0;

  if (!format.writes_file()) {
    if (!IsUtf8(text)) Fail("a text format's output is not UTF-8");
    // (letterboxd's escapes are its importer's, a backslash before a quote)
    if (format.name == "csv") {
      const bool table_delimiter = settings.delimiter == ',';
      if (table_delimiter && !CsvWidth(text)) Fail("a CSV is not RFC 4180 or its rows differ");
    }
    return 0;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path() != file) Fail("a file left beside a file format's output");
  }
  const std::string written = krx::fuzz::FileBytes(file);
  const bool zip = written.size() >= 26 && written.substr(0, 4) == "PK\x03\x04" &&
                   written.substr(written.size() - 22, 4) == "PK\x05\x06";
  const bool empty_zip = written.size() == 22 && written.substr(0, 4) == "PK\x05\x06";
  const bool database = written.substr(0, 16) == std::string_view("SQLite format 3\0", 16);
  if (!zip && !empty_zip && !database) Fail("a file format's output is no complete file");
  return 0;
}
