// The output file and its buffered writer.
//
// Usage:
//   krx::OutputFile out = krx::OutputFile::Create("catalog.csv");  // cut to zero length
//   out.Write("Number;Checked");
//   out.Close();  // writes what the buffer holds; throws krx::Error on failure
//
// Failures carry the message for the system's error number of the failed call
// (OutputFileErrorMessage). A file that is destroyed without Close keeps only
// the blocks already handed to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace krx {

class OutputFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Creates the file, or cuts an existing one to zero length, for writing.
  static OutputFile Create(const std::string& path);
  // Writes to an already open file (a descriptor on POSIX, a HANDLE on
  // Windows), which the OutputFile then owns.
  explicit OutputFile(std::intptr_t fd);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  void Write(std::string_view bytes) {
    if (bytes.size() <= kBlockSize - used_) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      WriteSlow(bytes);
    }
  }
  // One byte: a single-byte separator without a memcpy call.
  void Put(char byte) {
    if (used_ == kBlockSize) Flush();
    buffer_[used_++] = byte;
  }
  // Hands every buffered byte to the system.
  void Flush();
  // Flushes, then closes the file.
  void Close();

 private:
  void WriteSlow(std::string_view bytes);
  // Writes all of `bytes` to the descriptor, looping over short writes.
  void WriteAll(std::string_view bytes);

  std::intptr_t fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace krx
