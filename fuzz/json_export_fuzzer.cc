// Feeds arbitrary bytes as a catalog to the JSON and JSON Lines export and
// checks what comes out: both parse with the JSON library's reader, hold the
// same movies, and every text is valid UTF-8 (the reader validates it). Each
// rendered on several workers gives the bytes rendered on the calling thread.
//
// The last input byte picks the locale and the code page, so one corpus
// covers single-byte and multi-byte pages and a decimal comma.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/format.h"
#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/locale.h"
#include "platform/writer.h"

namespace {

const krx::Locale& PickLocale(std::uint8_t choice) {
  static const krx::Locale fallback = krx::Locale::Fallback(2026);
  static const krx::Locale comma = [] {
    krx::Locale locale = krx::Locale::Fallback(2026);
    locale.settings = {",", ".", "dd/mm/yyyy"};
    return locale;
  }();
  return choice % 2 == 0 ? fallback : comma;
}

const char* PickCodePage(std::uint8_t choice) {
  static const char* const kPages[] = {"windows-1252", "shift_jis", "koi8-r", "utf-8"};
  return kPages[(choice / 2) % 4];
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// The export in `format` rendered on `workers` threads besides the reading
// one, or nothing when the catalog does not load.
bool Export(std::string_view bytes, std::string_view format, std::uint8_t choice, std::string& out,
            unsigned workers) {
  const krx::Locale& locale = PickLocale(choice);
  krx::CodePage page = krx::CodePage::Open(PickCodePage(choice));
  krx::StringWriter writer(out);
  krx::TMovieList catalog(locale);
  krx::ExportHandler handler({*krx::FindFormat(format), {}, writer}, page, locale, nullptr, nullptr,
                             workers);
  krx::MemorySource source(bytes);
  try {
    krx::ReadCatalog(source, {catalog.Properties(), catalog.CustomFieldsProperties()}, handler);
  } catch (const krx::Error&) {
    return false;
  }
  writer.Flush();
  return true;
}

rapidjson::Document Parse(std::string_view text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  if (document.HasParseError()) {
    std::fprintf(stderr, "at %zu: %s\n", document.GetErrorOffset(),
                 rapidjson::GetParseError_En(document.GetParseError()));
    Fail("the export does not parse");
  }
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;

  std::string json;
  std::string lines;
  const bool json_loaded = Export(bytes, "json", choice, json, 0);
  const bool lines_loaded = Export(bytes, "jsonl", choice, lines, 0);
  if (json_loaded != lines_loaded) Fail("one format loaded and the other did not");
  if (!json_loaded) return 0;  // a failed load is an answer, not a fault

  // Rendered on several workers, both give the bytes of one thread.
  std::string threaded;
  if (!Export(bytes, "json", choice, threaded, 3) || threaded != json) {
    Fail("the JSON rendered on workers differs");
  }
  threaded.clear();
  if (!Export(bytes, "jsonl", choice, threaded, 3) || threaded != lines) {
    Fail("the JSON lines rendered on workers differ");
  }

  const rapidjson::Document document = Parse(json);
  if (!document.IsObject() || !document.HasMember("movies") || !document["movies"].IsArray()) {
    Fail("the document has no movies array");
  }
  // One line per movie and nothing else.
  const rapidjson::Value& movies = document["movies"];
  std::size_t line = 0;
  for (std::size_t from = 0; from < lines.size(); ++line) {
    const std::size_t end = lines.find('\n', from);
    if (end == std::string::npos) Fail("a JSON line without its line break");
    const rapidjson::Document value = Parse(std::string_view(lines).substr(from, end - from));
    if (line >= movies.Size() || !(value == movies[line])) {
      Fail("a JSON line differs from the document's movie");
    }
    from = end + 1;
  }
  if (line != movies.Size()) Fail("the JSON lines miscount the movies");
  return 0;
}
