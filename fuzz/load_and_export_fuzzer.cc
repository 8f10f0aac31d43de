// Feeds arbitrary bytes to the catalog loader and the CSV export, then drives
// the field accessors and the value normalisation with texts from the input.
//
// The last input byte picks the locale and the CSV settings, so one corpus
// covers the fallback locale and two others; the whole input is the catalog.
// Besides the sanitizers, a few properties of the results are checked (among
// them that the rows rendered on several workers are those of one thread): a
// failure among them aborts, so the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_reader.h"
#include "catalog/field_value.h"
#include "catalog/fields.h"
#include "catalog/movie_list.h"
#include "converter/csv_export.h"
#include "platform/byte_source.h"
#include "platform/error.h"
#include "platform/locale.h"
#include "platform/writer.h"

namespace {

using krx::FieldType;

const krx::Locale& PickLocale(std::uint8_t choice) {
  static const krx::Locale fallback = krx::Locale::Fallback(2026);
  static const krx::Locale comma = [] {
    krx::Locale locale = krx::Locale::Fallback(2026);
    locale.settings = {",", ".", "dd/mm/yyyy"};
    return locale;
  }();
  static const krx::Locale unusual = [] {
    krx::Locale locale = krx::Locale::Fallback(1950);
    locale.settings = {"<>", " - ", "yyyy/m/d"};
    return locale;
  }();
  switch (choice % 3) {
    case 0:
      return fallback;
    case 1:
      return comma;
    default:
      return unusual;
  }
}

krx::CsvSettings PickCsvSettings(std::uint8_t choice) {
  switch ((choice / 3) % 5) {
    case 0:
      return {};
    case 1:
      return {"\r\n", ";;", ""};  // a separator that is also the line break
    case 2:
      return {"1", "#", "\r\n"};  // digits of every number, and a substitute with a line break
    case 3:
      return {".5", "0", "-"};  // inside ratings and reals
    default:
      return {"/", "/9", "/"};  // inside dates; the substitute holds the separator
  }
}

// Every occurrence of `pattern` replaced, leftmost first, never rescanned.
std::string Substituted(const std::string& text, const std::string& pattern,
                        const std::string& with) {
  if (pattern.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(pattern, from)) != std::string::npos;
       from = at + pattern.size()) {
    out.append(text, from, at - from).append(with);
  }
  return out.append(text, from);
}

// The CSV that a loaded catalog must give: each field's text with the two
// substitutions applied.
std::string ExpectedCsv(const krx::TMovieList& catalog, const krx::CsvSettings& settings) {
  std::string csv;
  for (int id = 0; id < krx::kFieldCount; ++id) {
    if (id > 0) csv += settings.separator;
    csv += krx::kFields[id].title;
  }
  for (std::size_t i = 0; i < catalog.Count(); ++i) {
    const krx::TMovie& movie = *catalog.GetItem(static_cast<std::int64_t>(i));
    csv += "\r\n";
    for (int id = 0; id < krx::kFieldCount; ++id) {
      if (id > 0) csv += settings.separator;
      const std::string text = movie.GetFieldValue(static_cast<std::uint8_t>(id));
      csv += Substituted(Substituted(text, settings.separator, settings.separator_substitute),
                         "\r\n", settings.line_break_substitute);
    }
  }
  return csv;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

constexpr FieldType kTypes[] = {krx::ftString, krx::ftInteger, krx::ftReal, krx::ftBoolean,
                                krx::ftDate,   krx::ftList,    krx::ftText, krx::ftUrl};

// Normalising a normalised value changes nothing for the types that normalise.
void CheckConvert(std::string_view text, const krx::Locale& locale) {
  for (const FieldType type : kTypes) {
    for (const bool allow_today : {false, true}) {
      const std::string once = krx::ConvertFieldValue(text, type, allow_today, locale);
      if (type == krx::ftString || type == krx::ftList || type == krx::ftText ||
          type == krx::ftUrl) {
        if (once != text) Fail("a string-like value changed");
        continue;
      }
      if (once == "Today") continue;
      const std::string twice = krx::ConvertFieldValue(once, type, allow_today, locale);
      if (twice != once) {
        std::fprintf(stderr, "type %d: \"%.*s\" -> \"%s\" -> \"%s\"\n", type,
                     static_cast<int>(text.size()), text.data(), once.c_str(), twice.c_str());
        Fail("normalising twice differs from once");
      }
    }
  }
}

// Texts cut from the raw input at line feeds, a few hundred bytes at most each.
std::vector<std::string_view> TextsFrom(std::string_view bytes) {
  std::vector<std::string_view> texts;
  while (!bytes.empty() && texts.size() < 16) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    texts.push_back(bytes.substr(0, std::min<std::size_t>(end, 300)));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return texts;
}

void ExerciseMovie(krx::TMovie& movie, const std::vector<std::string_view>& texts,
                   krx::TCustomFieldsProperties& registry, const krx::Locale& locale) {
  for (int id = 0; id < krx::kFieldCount + 2; ++id) {
    const auto field = static_cast<std::uint8_t>(id);
    const std::string before = movie.GetFieldValue(field);
    movie.GetIntFieldValue(field);
    // Writing a field's own text back into a text field keeps it.
    movie.SetFieldValue(field, before);
    if (id < krx::kFieldCount && krx::kFields[id].kind == krx::FieldKind::Text &&
        movie.GetFieldValue(field) != before) {
      Fail("a text field changed on writing its own text");
    }
  }
  std::size_t next = 0;
  for (int id = 0; id < krx::kFieldCount && !texts.empty(); ++id) {
    const std::string_view text = texts[next++ % texts.size()];
    const auto field = static_cast<std::uint8_t>(id);
    movie.SetFieldValue(field, text);
    const std::string value = movie.GetFieldValue(field);
    if (krx::kFields[id].kind == krx::FieldKind::Text && value != text) {
      Fail("a text field does not give back what was set");
    }
    movie.GetIntFieldValue(field);
  }
  // Custom values under every registered tag and under texts from the input.
  for (std::size_t i = 0; i < registry.Count() && i < 8 && !texts.empty(); ++i) {
    const std::string tag(registry.Tag(i));
    movie.CustomFields.SetFieldValue(tag, texts[i % texts.size()]);
    const std::string* stored = movie.CustomFields.GetFieldValue(tag);
    const std::string expected = krx::ConvertFieldValue(
        texts[i % texts.size()], registry.Field(i).FieldType, /*allow_today=*/false, locale);
    if ((stored ? *stored : std::string()) != expected) Fail("a custom value is not normalised");
  }
  if (texts.size() >= 2) {
    movie.CustomFields.SetFieldValue(texts[0], texts[1]);
    movie.CustomFields.GetFieldValue(texts[0]);
    movie.CustomFields.DeleteFieldValue(texts[0]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  const krx::Locale& locale = PickLocale(choice);

  const std::vector<std::string_view> texts = TextsFrom(bytes);
  for (const std::string_view text : texts) CheckConvert(text, locale);

  krx::MemorySource source(bytes);
  // Damaged movie records never fail a load, so loading the blocks before them
  // alone fails exactly when loading everything does.
  bool header_loaded = true;
  try {
    krx::TMovieList header(locale);
    header.LoadFromSource(source, /*header_only=*/true);
    if (header.Count() != 0) Fail("a header-only load read movies");
  } catch (const krx::Error&) {
    header_loaded = false;
  }
  krx::TMovieList catalog(locale);
  try {
    catalog.LoadFromSource(source, /*header_only=*/false);
  } catch (const krx::Error&) {
    if (header_loaded) Fail("the blocks loaded alone but not with the movies");
    return 0;  // a failed load is an answer, not a fault
  }
  if (!header_loaded) Fail("the whole catalog loaded but not its blocks alone");

  // The export while reading, from a source read forward as a pipe is, gives
  // the rows of the loaded catalog.
  const krx::CsvSettings settings = PickCsvSettings(choice);
  std::string csv;
  krx::StringWriter out(csv);
  krx::CsvExport handler(out, settings, /*workers=*/0);
  krx::ForwardOnlyMemorySource forward(bytes);
  krx::TMovieList parts(locale);
  krx::ReadCatalog(forward, {parts.Properties(), parts.CustomFieldsProperties()}, handler);
  out.Flush();
  if (csv != ExpectedCsv(catalog, settings)) Fail("a CSV row is not its fields' texts");
  // Rendered on several workers, the rows are the same bytes.
  {
    std::string threaded;
    krx::StringWriter threaded_out(threaded);
    krx::CsvExport threaded_handler(threaded_out, settings, /*workers=*/3);
    krx::ForwardOnlyMemorySource again(bytes);
    krx::TMovieList threaded_parts(locale);
    krx::ReadCatalog(again, {threaded_parts.Properties(), threaded_parts.CustomFieldsProperties()},
                     threaded_handler);
    threaded_out.Flush();
    if (threaded != csv) Fail("the CSV rendered on workers differs");
  }
  const auto& streamed_tail = handler.damaged_tail();
  const auto& loaded_tail = catalog.damaged_tail();
  if (streamed_tail.has_value() != loaded_tail.has_value() ||
      (streamed_tail && (streamed_tail->offset != loaded_tail->offset ||
                         streamed_tail->size != loaded_tail->size))) {
    Fail("the export and the load end the movie records at different places");
  }

  if (const auto& tail = catalog.damaged_tail()) {
    if (tail->offset + tail->size != size) Fail("the damaged tail does not reach the end");
  }
  krx::TCustomFieldsProperties& registry = catalog.CustomFieldsProperties();
  for (std::size_t i = 0; i < catalog.Count() && i < 4; ++i) {
    ExerciseMovie(*catalog.GetItem(static_cast<std::int64_t>(i)), texts, registry, locale);
  }
  krx::TMovie* added = catalog.Add();
  ExerciseMovie(*added, texts, registry, locale);
  return 0;
}
