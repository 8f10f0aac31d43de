#include "platform/terminal.h"

#include <windows.h>

namespace krx {

// A console handle has a console mode; a file or a pipe has none.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The console's processes: this one alone when Windows made the console for
// it; two or more when started from cmd (cmd itself is one); none without a
// console.
bool AloneOnOwnConsole() {
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace krx
