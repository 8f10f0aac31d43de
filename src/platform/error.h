// The one failure type of the system: an exception whose message is complete
// and ready to print.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace krx {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // A failure of the data itself: it ends before a value it should hold, or
  // a value does not fit what remains. Only such a failure makes a file
  // damaged; every other (the system's, memory, a writer's) fails the run.
  static Error Damage(const std::string& message) {
    Error error(message);
    error.damage_ = true;
    return error;
  }
  bool damage() const { return damage_; }

  // A command line that asks for what the data does not hold (a field the
  // catalog lacks): a usage error, found only once the catalog is read.
  static Error Usage(const std::string& message) {
    Error error(message);
    error.usage_ = true;
    return error;
  }
  bool usage() const { return usage_; }

  // A failure with a second, more technical text for the user (the path and
  // the system's own description of what went wrong).
  Error(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}

  // The technical text, or empty.
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
  bool damage_ = false;
  bool usage_ = false;
};

}  // namespace krx
