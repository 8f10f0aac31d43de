// An error number as Linux numbers it and glibc describes it, whatever the C
// library the build has (the WebAssembly build's numbers and texts are its
// own), so that every POSIX build words a failure alike.
#pragma once

#include <string>

namespace krx {

int LinuxErrorNumber(int error_number);
std::string LinuxErrorText(int error_number);

}  // namespace krx
