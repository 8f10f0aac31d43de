// The one failure type of the system: an exception whose message is complete
// and ready to print.
#pragma once

#include <stdexcept>
#include <string>

namespace krx {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace krx
