// The part of error texts that is the same on every system.
#include "platform/os_error.h"

namespace krx {

std::string TrimmedDescription(std::string text) {
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c > ' ' && c != '.') break;
    text.pop_back();
  }
  return text;
}

}  // namespace krx
