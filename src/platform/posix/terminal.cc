// POSIX: isatty.
#include "platform/terminal.h"

#include <unistd.h>

namespace krx {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// A terminal program here is started from a shell that stays.
bool AloneOnOwnConsole() { return false; }

}  // namespace krx
