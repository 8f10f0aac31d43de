// A host around the program that shows its progress itself, as the page
// around the web build's worker does; a terminal program has none.
#pragma once

#include <cstdint>

namespace krx {

// Tells the host how many movies have been read so far.
using HostProgress = void (*)(std::uint64_t movies);

// The host's listener, or null where no host listens.
HostProgress HostProgressListener();

}  // namespace krx
