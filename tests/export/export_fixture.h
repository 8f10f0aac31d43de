// Exporting catalogs built in memory, and reading the JSON back, for tests.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/format.h"
#include "export/run.h"
#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/writer.h"
#include "test_catalog.h"

namespace krx::fixture {

struct Exported {
  std::string text;
  std::uint64_t replaced = 0;
};

// The catalog `bytes` exported in `format` without pictures.
inline Exported ExportBytes(const std::string& bytes, std::string_view format = "json",
                            const Locale& locale = TestLocale(),
                            std::string_view code_page = "windows-1252") {
  Exported exported;
  CodePage page = CodePage::Open(code_page);
  {
    StringWriter out(exported.text);
    TMovieList catalog(locale);
    ExportHandler handler({*FindFormat(format), {}, out}, page, locale);
    MemorySource source(bytes);
    ReadCatalog(source, {catalog.Properties(), catalog.CustomFieldsProperties()}, handler);
    out.Flush();
    exported.replaced = handler.replaced();
  }
  return exported;
}

// Parses one JSON text with the library's reader; a text that does not parse
// gives a null document and a failed expectation that names the error.
inline rapidjson::Document ParseJson(std::string_view text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) {
    ADD_FAILURE() << "JSON does not parse at " << document.GetErrorOffset() << ": "
                  << rapidjson::GetParseError_En(document.GetParseError());
    document.SetNull();
  }
  return document;
}

// The lines of a JSON Lines text, each without its line break.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string_view StringOf(const rapidjson::Value& value) {
  return value.IsString() ? std::string_view(value.GetString(), value.GetStringLength())
                          : std::string_view("<not a string>");
}

// A run of krxexport in-process: its exit status and what it printed.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline RunResult RunKrxExport(const std::vector<std::string>& arguments,
                              const Locale& locale = TestLocale()) {
  RunResult result;
  std::ostringstream err;
  {
    StringWriter out(result.out);
    result.status = RunExport(arguments, out, err, locale);
  }
  result.err = err.str();
  return result;
}

}  // namespace krx::fixture
