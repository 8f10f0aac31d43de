#include <cstdint>

#include "platform/byte_source.h"

namespace krx {

std::size_t FileSource::ReadAt(std::uint64_t offset, std::span<char> out) {
  if (!size_) return ReadForward(offset, out);
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
    const std::size_t n = ReadOnceAt(at, out.subspan(done));
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

}  // namespace krx
