// Whether the standard streams are terminals.
#pragma once

namespace krx {

// True when standard error goes to a terminal (so a progress line can be redrawn).
bool StandardErrorIsTerminal();

}  // namespace krx
