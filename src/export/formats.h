// The output formats by name: adding one is a writer class and a row here.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "export/export_record.h"
#include "platform/writer.h"

namespace krx {

// What the command line says about a format beyond its name.
struct FormatSettings {
  char delimiter = ',';          // csv: the field separator
  bool byte_order_mark = false;  // csv: a UTF-8 byte-order mark first
  bool picture_column = false;   // csv: a Picture column naming the written files
  bool picture_data = true;      // sqlite: the pictures' bytes as BLOBs
};

// The names of the formats this build has, the default first.
std::span<const std::string_view> FormatNames();

// Whether the named format builds a file of its own rather than writing a
// byte stream (it cannot go to standard output).
bool FormatWritesFile(std::string_view name);

// The writer of the named format onto `out`, or null for an unknown name. A
// format that writes a file of its own builds it at `file` instead (an
// existing empty file) and names it `display_path` in its messages.
std::unique_ptr<FormatWriter> MakeFormatWriter(std::string_view name, Writer& out,
                                               const FormatSettings& settings = {},
                                               std::string_view file = {},
                                               std::string_view display_path = {});

}  // namespace krx
