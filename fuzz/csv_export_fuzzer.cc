// Feeds arbitrary bytes as a catalog to the export's CSV format and reads the
// CSV back with a strict RFC 4180 reader: the header names the standard fields,
// the custom field columns and the Picture column, and every row holds the
// values the export handler typed for its movie. The export rendered on
// several workers gives the same bytes as on the calling thread alone, and so
// does every renderer that no other fuzzer covers.
//
// The last input byte picks the locale, the code page, the delimiter, the
// byte-order mark and whether pictures are written (then the folder is checked).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_reference.h"

namespace {

using krx::fuzz::Fail;

using Rows = std::vector<std::vector<std::string>>;

// The records of `text`, each ended by CR LF; nothing when it is not strict
// RFC 4180 (a quote inside an unquoted field, a bare CR or LF, text after a
// closing quote, an unended record).
std::optional<Rows> ReadCsv(std::string_view text, char delimiter) {
  Rows rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string>& row = rows.emplace_back();
    for (;;) {
      std::string& field = row.emplace_back();
      if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
          if (at >= text.size()) return std::nullopt;
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"') {
              field.push_back('"');
              ++at;
              continue;
            }
            ++at;
            break;
          }
          field.push_back(text[at]);
        }
      } else {
        for (; at < text.size() && text[at] != delimiter && text[at] != '\r'; ++at) {
          if (text[at] == '"' || text[at] == '\n') return std::nullopt;
          field.push_back(text[at]);
        }
      }
      if (at < text.size() && text[at] == delimiter) {
        ++at;
        continue;
      }
      if (text.substr(at, 2) != "\r\n") return std::nullopt;
      at += 2;
      break;
    }
  }
  return rows;
}

// Delimiters the command line takes, among them ones that numbers, dates and
// integers hold.
char PickDelimiter(std::uint8_t choice) {
  static constexpr char kDelimiters[] = {',', ';', '\t', '|', '-', '1', 'e', ' '};
  return kDelimiters[(choice / 8) % 8];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  const bool with_pictures = (choice & 0x40) != 0;
  const std::filesystem::path& root = krx::fuzz::Scratch::Get().Fresh();

  std::optional<krx::PictureStore> reference_store;
  if (with_pictures) reference_store.emplace(krx::fuzz::MakeStore(root / "reference"));
  const auto reference =
      krx::fuzz::Record(bytes, choice, reference_store ? &*reference_store : nullptr);

  krx::FormatSettings settings;
  settings.delimiter = PickDelimiter(choice);
  settings.byte_order_mark = (choice & 0x80) != 0;
  settings.picture_column = with_pictures;
  const krx::Format& csv = *krx::FindFormat("csv");
  std::string text;
  std::optional<krx::PictureStore> store;
  if (with_pictures) store.emplace(krx::fuzz::MakeStore(root / "export"));
  krx::fuzz::ExportRun run{csv, settings, {}, &text, store ? &*store : nullptr, 0};
  if (!krx::fuzz::ExportAsReference(bytes, choice, run, reference.get(), reference_store, store,
                                    root)) {
    return 0;
  }

  // The same on several workers, the pictures into a folder of their own.
  std::string threaded;
  std::optional<krx::PictureStore> threaded_store;
  if (with_pictures) threaded_store.emplace(krx::fuzz::MakeStore(root / "threaded"));
  krx::fuzz::MustExport(
      bytes, choice,
      {csv, settings, {}, &threaded, threaded_store ? &*threaded_store : nullptr, 3});
  if (threaded != text) Fail("the CSV rendered on workers differs");
  if (with_pictures) krx::fuzz::CheckPictures(root / "threaded", reference->movies);

  // So do the renderers that no other fuzzer reads back (the HTML page).
  for (const krx::Format& format : krx::Formats()) {
    if (!format.available || !format.make_renderer || format.name == "csv" ||
        format.name == "json" || format.name == "jsonl") {
      continue;
    }
    std::string alone;
    std::string on_workers;
    krx::fuzz::MustExport(bytes, choice, {format, {}, {}, &alone, nullptr, 0});
    krx::fuzz::MustExport(bytes, choice, {format, {}, {}, &on_workers, nullptr, 3});
    if (alone != on_workers) {
      std::fprintf(stderr, "format %.*s\n", static_cast<int>(format.name.size()),
                   format.name.data());
      Fail("a format rendered on workers differs");
    }
  }

  std::string_view body = text;
  if (settings.byte_order_mark) {
    if (body.substr(0, 3) != "\xEF\xBB\xBF") Fail("the byte-order mark is missing");
    body.remove_prefix(3);
  }
  const std::optional<Rows> rows = ReadCsv(body, settings.delimiter);
  if (!rows) Fail("the CSV is not RFC 4180");
  if (rows->size() != 1 + reference->movies.size()) Fail("the CSV has a row too many or too few");

  std::vector<std::string> header;
  for (const krx::ExportField& field : reference->catalog.fields) header.emplace_back(field.tag);
  for (const krx::ExportDefinition& definition : reference->catalog.definitions) {
    header.emplace_back(definition.column);
  }
  if (with_pictures) header.emplace_back(krx::kPictureColumn);
  if ((*rows)[0] != header) Fail("the CSV header differs from the columns");

  for (std::size_t i = 0; i < reference->movies.size(); ++i) {
    const krx::fuzz::RecordedMovie& movie = reference->movies[i];
    std::vector<std::string> expected;
    for (const auto& field : movie.fields) expected.push_back(field.second.CsvText());
    for (const auto& value : movie.custom) expected.push_back(value.second.CsvText());
    if (with_pictures) {
      expected.push_back(movie.picture && movie.picture->file ? *movie.picture->file : "");
    }
    if ((*rows)[i + 1] != expected) Fail("a CSV row differs from its movie's typed values");
  }
  return 0;
}
