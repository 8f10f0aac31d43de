// The web build: the worker's script (src/web/worker.js) listens through
// Module.krxProgress; under node nothing does.
#include "platform/host_progress.h"

#include <emscripten.h>

namespace krx {

namespace {

EM_JS(int, krx_host_listens, (), { return typeof Module['krxProgress'] == 'function'; });
EM_JS(void, krx_host_progress, (double movies), { Module['krxProgress'](movies); });

void Report(std::uint64_t movies) { krx_host_progress(static_cast<double>(movies)); }

}  // namespace

HostProgress HostProgressListener() { return krx_host_listens() ? Report : nullptr; }

}  // namespace krx
