// Buffered byte output: the buffer and the fast append live here; where full
// buffers go is up to the subclass (a file, a string, nowhere).
//
// Usage:
//   std::string text;
//   krx::StringWriter out(text);
//   out.Write("Number;Checked");
//   out.Put('\n');
//   out.Flush();  // text now holds every byte written
//
// A failure of the destination is raised by Write, Put or Flush as krx::Error.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace krx {

class Writer {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;

  void Write(std::string_view bytes) {
    if (bytes.size() <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      WriteSlow(bytes);
    }
  }
  // One byte, without a memcpy call.
  void Put(char byte) {
    if (used_ == capacity_) Flush();
    buffer_[used_++] = byte;
  }
  // Hands every buffered byte to the destination.
  void Flush();

 protected:
  explicit Writer(std::size_t buffer_size = kDefaultBufferSize);
  Writer(Writer&& other) noexcept;
  Writer& operator=(Writer&& other) noexcept;

  // Writes all of `bytes` to the destination or fails.
  virtual void Sink(std::string_view bytes) = 0;
  // Drops what the buffer holds.
  void Discard() { used_ = 0; }

 private:
  void WriteSlow(std::string_view bytes);

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// Appends everything to a string.
class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::string& out) : Writer(4096), out_(&out) {}
  ~StringWriter() override;

 private:
  void Sink(std::string_view bytes) override { out_->append(bytes); }
  std::string* out_;
};

// Drops everything.
class NullWriter final : public Writer {
 public:
  NullWriter() : Writer(4096) {}

 private:
  void Sink(std::string_view) override {}
};

}  // namespace krx
