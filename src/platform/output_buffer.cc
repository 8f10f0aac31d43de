// The buffering of OutputFile, the same on every system.
#include <cstring>

#include "platform/output_file.h"

namespace krx {

void OutputFile::WriteSlow(std::string_view bytes) {
  const std::size_t room = kBlockSize - used_;
  std::memcpy(buffer_.get() + used_, bytes.data(), room);
  used_ = kBlockSize;
  bytes.remove_prefix(room);
  Flush();
  if (bytes.size() >= kBlockSize) {  // a long text goes out directly, without copying
    const std::size_t whole = bytes.size() - bytes.size() % kBlockSize;
    WriteAll(bytes.substr(0, whole));
    bytes.remove_prefix(whole);
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void OutputFile::Flush() {
  if (used_ == 0) return;
  WriteAll({buffer_.get(), used_});
  used_ = 0;
}

}  // namespace krx
