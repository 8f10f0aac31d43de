// POSIX: isatty.
#include "platform/terminal.h"

#include <unistd.h>

namespace krx {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace krx
