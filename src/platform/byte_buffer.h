// An owned block of bytes of fixed size, left uninitialised on creation so that
// large pictures are not written twice.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace krx {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Fails with "Out of memory while expanding memory stream" when the memory
  // cannot be had.
  explicit ByteBuffer(std::size_t size);

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace krx
