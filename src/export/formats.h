// The output formats by name: adding one is a writer class and a row here.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "export/export_record.h"
#include "platform/writer.h"

namespace krx {

// The names of the formats, the default first.
std::span<const std::string_view> FormatNames();

// The writer of the named format onto `out`, or null for an unknown name.
std::unique_ptr<FormatWriter> MakeFormatWriter(std::string_view name, Writer& out);

}  // namespace krx
