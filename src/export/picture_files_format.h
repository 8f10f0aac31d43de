// The zip format: every embedded picture as a file of its own, named as
// --pictures names it (PictureFileName), in the output's root. The output
// is one zip archive, -o NAME.zip (or, for -o FOLDER, that folder).
#pragma once

#include <memory>

#include "export/format.h"

namespace krx {

std::unique_ptr<FormatSink> MakePictureFilesSink(const FormatSettings& settings,
                                                 const SinkTarget& target);

}  // namespace krx
