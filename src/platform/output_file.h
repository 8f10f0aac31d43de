// The output file: a Writer whose full buffers go to a file.
//
// Usage:
//   krx::OutputFile out = krx::OutputFile::Create("catalog.csv");  // cut to zero length
//   out.Write("Number;Checked");
//   out.Close();  // writes what the buffer holds; throws krx::Error on failure
//
// Failures carry the message for the system's error number of the failed call
// (OutputFileErrorMessage), and as their detail what failed, the path and the
// system's description ("cannot create "out/x.csv": No such file or
// directory"). A file that is destroyed without Close keeps only the blocks
// already handed to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/writer.h"

namespace krx {

class OutputFile final : public Writer {
 public:
  static constexpr std::size_t kBlockSize = kDefaultBufferSize;

  // Creates the file, or cuts an existing one to zero length, for writing.
  static OutputFile Create(const std::string& path);
  // Standard output, which the OutputFile then owns.
  static OutputFile StandardOutput();
  // Writes to an already open file (a descriptor on POSIX, a HANDLE on
  // Windows), which the OutputFile then owns; `path` names it in failures.
  explicit OutputFile(std::intptr_t fd, std::string path = {});

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile() override;

  // Flushes, then closes the file.
  void Close();

 private:
  // Writes all of `bytes` to the descriptor, looping over short writes.
  void Sink(std::string_view bytes) override;

  std::intptr_t fd_ = -1;
  std::string path_;
};

}  // namespace krx
