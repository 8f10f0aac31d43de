// Exports through the export handler as the program does, for tests; what it
// hands a sink is kept by the recording sink.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/format.h"
#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/writer.h"
#include "recording_sink.h"
#include "test_catalog.h"

namespace krx::fixture {

// Exports the catalog `bytes` through the export handler as the program does.
// A renderer's bytes go to `out` (nowhere when null).
inline void ExportTo(const std::string& bytes, const Format& format,
                     const FormatSettings& settings = {}, const SinkTarget& target = {},
                     const Locale& locale = TestLocale(), Writer* out = nullptr) {
  CodePage page = CodePage::Open("windows-1252");
  TMovieList catalog(locale);
  NullWriter nowhere;
  ExportHandler handler({format, settings, out ? *out : nowhere, target}, page, locale);
  MemorySource source(bytes);
  ReadCatalog(source, {catalog.Properties(), catalog.CustomFieldsProperties()}, handler);
}

// Hands the catalog `bytes` to `sink` through the export handler.
inline void ExportTo(const std::string& bytes, FormatSink& sink,
                     const Locale& locale = TestLocale()) {
  ExportTo(bytes, ForwardingFormat(sink), {}, {}, locale);
}

}  // namespace krx::fixture
