// Whether the standard streams are terminals.
#pragma once

namespace krx {

// True when standard error goes to a terminal (so a progress line can be redrawn).
bool StandardErrorIsTerminal();

// While one lives, what the process writes to standard error goes nowhere:
// for a library that prints its own lines about a failure that the program
// reports in its words.
class SilencedStandardError {
 public:
  SilencedStandardError();
  ~SilencedStandardError();
  SilencedStandardError(const SilencedStandardError&) = delete;
  SilencedStandardError& operator=(const SilencedStandardError&) = delete;

 private:
  int saved_ = -1;  // standard error's own descriptor, kept aside
};
// True when this process is alone on its console: Windows made a console for
// it because Explorer started it (a double click, or files dropped on it),
// and the window closes as soon as the program ends. False in a console that
// others share (cmd, PowerShell, a script) and on systems without consoles.
bool AloneOnOwnConsole();

}  // namespace krx
