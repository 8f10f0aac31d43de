// Whether the standard streams are terminals.
#pragma once

namespace krx {

// True when standard error goes to a terminal (so a progress line can be redrawn).
bool StandardErrorIsTerminal();

// True when this process is alone on its console: Windows made a console for
// it because Explorer started it (a double click, or files dropped on it),
// and the window closes as soon as the program ends. False in a console that
// others share (cmd, PowerShell, a script) and on systems without consoles.
bool AloneOnOwnConsole();

}  // namespace krx
