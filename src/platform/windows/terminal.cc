#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace krx {

// A console handle has a console mode; a file or a pipe has none.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

SilencedStandardError::SilencedStandardError() {
  std::fflush(stderr);
  saved_ = ::_dup(2);
  const int null = ::_open("NUL", _O_WRONLY);
  if (saved_ >= 0 && null >= 0) ::_dup2(null, 2);
  if (null >= 0) ::_close(null);
}

SilencedStandardError::~SilencedStandardError() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::_dup2(saved_, 2);
  ::_close(saved_);
}

// The console's processes: this one alone when Windows made the console for
// it; two or more when started from cmd (cmd itself is one); none without a
// console.
bool AloneOnOwnConsole() {
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace krx
