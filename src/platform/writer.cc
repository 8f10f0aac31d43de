#include "platform/writer.h"

#include <utility>

namespace krx {

Writer::Writer(std::size_t buffer_size)
    : buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)), capacity_(buffer_size) {}

Writer::Writer(Writer&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      used_(std::exchange(other.used_, 0)) {}

Writer& Writer::operator=(Writer&& other) noexcept {
  buffer_ = std::move(other.buffer_);
  capacity_ = std::exchange(other.capacity_, 0);
  used_ = std::exchange(other.used_, 0);
  return *this;
}

void Writer::WriteSlow(std::string_view bytes) {
  const std::size_t room = capacity_ - used_;
  std::memcpy(buffer_.get() + used_, bytes.data(), room);
  used_ = capacity_;
  bytes.remove_prefix(room);
  Flush();
  if (bytes.size() >= capacity_) {  // a long text goes out directly, without copying
    const std::size_t whole = bytes.size() - bytes.size() % capacity_;
    Sink(bytes.substr(0, whole));
    bytes.remove_prefix(whole);
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void Writer::Flush() {
  if (used_ == 0) return;
  const std::size_t used = std::exchange(used_, 0);
  Sink({buffer_.get(), used});
}

StringWriter::~StringWriter() {
  // Appending to a string fails only when memory runs out; what is left then is dropped.
  try {
    Flush();
  } catch (...) {
  }
}

}  // namespace krx
