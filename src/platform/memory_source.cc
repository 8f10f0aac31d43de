#include <algorithm>
#include <cstring>

#include "platform/byte_source.h"

namespace krx {

std::size_t MemorySource::ReadAt(std::uint64_t offset, std::span<char> out) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, count);
  return count;
}

std::size_t ForwardOnlyMemorySource::ReadAt(std::uint64_t offset, std::span<char> out) {
  if (offset < consumed_ || offset >= bytes_.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, count);
  consumed_ = offset + count;
  return count;
}

}  // namespace krx
