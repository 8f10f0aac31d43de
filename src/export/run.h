// One invocation of krxexport: the command line, then an export or a summary.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/host_progress.h"
#include "platform/locale.h"
#include "platform/writer.h"

namespace krx {

struct ExportEnvironment {
  bool standard_error_is_terminal = false;  // a progress line may be drawn
  HostProgress host_progress = nullptr;     // shows the progress instead, when given
};

// Runs krxexport with `arguments` (program name excluded). What goes to
// standard output is written to `standard_output`; messages go to `err`.
// Returns the exit status: 0 after success, 1 after a failure, 2 after a
// usage error.
int RunExport(std::span<const std::string> arguments, Writer& standard_output, std::ostream& err,
              const Locale& locale, const ExportEnvironment& environment = {});

}  // namespace krx
