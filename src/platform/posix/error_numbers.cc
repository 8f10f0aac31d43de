// Linux: the C library's own numbers and texts. The web build, whose C
// library numbers and words them otherwise, has src/platform/web/error_numbers.cc
// in place of this file.
#include "platform/posix/error_numbers.h"

#include <cstring>

namespace krx {

int LinuxErrorNumber(int error_number) { return error_number; }

std::string LinuxErrorText(int error_number) { return std::strerror(error_number); }

}  // namespace krx
