// A terminal program: no host shows its progress.
#include "platform/host_progress.h"

namespace krx {

HostProgress HostProgressListener() { return nullptr; }

}  // namespace krx
