// A terminal program: no host shows its progress. A platform with a host
// (src/platform/web) has a file of its own in place of this one.
#include "platform/host_progress.h"

namespace krx {

HostProgress HostProgressListener() { return nullptr; }

}  // namespace krx
