// One invocation of krxexport: the command line, then an export or a summary.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "platform/host_progress.h"
#include "platform/locale.h"
#include "platform/writer.h"

namespace krx {

// What a successful export wrote, for a caller that sums up several.
struct ExportReport {
  std::uint64_t movies = 0;
  std::uint64_t pictures = 0;  // files written into the pictures folder
};

struct ExportEnvironment {
  bool standard_error_is_terminal = false;  // a progress line may be drawn
  HostProgress host_progress = nullptr;     // shows the progress instead, when given
  // The catalog's warnings were said by an earlier export of it: the progress
  // is shown, the warnings not again.
  bool warned_already = false;
  ExportReport* report = nullptr;  // filled after success, when given
};

// Runs krxexport with `arguments` (program name excluded). What goes to
// standard output is written to `standard_output`; messages go to `err`.
// Returns the exit status: 0 after success, 1 after a failure, 2 after a
// usage error.
int RunExport(std::span<const std::string> arguments, Writer& standard_output, std::ostream& err,
              const Locale& locale, const ExportEnvironment& environment = {});

}  // namespace krx
