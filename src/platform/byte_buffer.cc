/*
 * Allocates the block in the constructor body, so that std::bad_alloc can be caught and rethrown
 * as Error.
 */
#include "platform/byte_buffer.h"

#include <new>

#include "platform/error.h"

namespace krx {

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
  try {
    data_ = std::make_unique_for_overwrite<char[]>(size);
  } catch (const std::bad_alloc&) {
    throw Error("Out of memory while expanding memory stream");
  }
}

}  // namespace krx
