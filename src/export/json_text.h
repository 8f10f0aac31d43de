// Writing JSON text into a Writer with the JSON library: what the JSON
// formats, the HTML page, the database's JSON arrays and the catalog summary
// write their JSON with.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <string_view>

#include "platform/writer.h"

namespace krx {

// The JSON library's memory comes from the C heap; a request it cannot get
// raises std::bad_alloc instead of handing the library a null pointer.
class JsonAllocator {
 public:
  static const bool kNeedFree = true;
  void* Malloc(std::size_t size);
  void* Realloc(void* block, std::size_t old_size, std::size_t new_size);
  static void Free(void* block) noexcept;
  bool operator==(const JsonAllocator&) const noexcept { return true; }
  bool operator!=(const JsonAllocator&) const noexcept { return false; }
};

using JsonStringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JsonAllocator>;
using JsonLibraryWriter =
    rapidjson::Writer<JsonStringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator>;

// The JSON library writes into its own string buffer, which reserves room
// for a whole string at a time; Drain hands what it holds to the Writer.
// Strings are escaped here (Escaped), eight bytes at a time, where the
// library escapes byte by byte (RapidJSON 1.1.0's SSE2 scan leaves control
// characters unescaped after bytes of 0x80 and more).
struct JsonBuffer {
  JsonStringBuffer buffer;  // constructed before the library's writer that uses it
};

class JsonOut : private JsonBuffer, public JsonLibraryWriter {
 public:
  static constexpr std::size_t kDrainSize = 64 * 1024;

  explicit JsonOut(krx::Writer& out) : JsonLibraryWriter(buffer), out_(&out) {}

  // From now on Drain writes every "<" as "\u003c" (it stands only inside
  // strings): for JSON inside an HTML element, which no value may then end.
  void EscapeLessThan() { escape_less_than_ = true; }

  // Where Drain hands the bytes from now on.
  void Target(krx::Writer& out) { out_ = &out; }

  // Starts a new top-level value (what was written stays in the buffer).
  void Restart() { Reset(buffer); }
  // Bytes written between values, outside the library: line breaks.
  void Raw(std::string_view bytes) {
    std::memcpy(buffer.Push(bytes.size()), bytes.data(), bytes.size());
  }
  // `bytes` (JSON text) as a value of `type` or, in an object's
  // key place, as a key: placed as the library places one (a comma or a
  // colon before it), and copied whole where the library copies byte by byte.
  void Placed(std::string_view bytes, rapidjson::Type type) {
    RawValue(bytes.data(), bytes.empty() ? 0 : 1, type);
    if (!bytes.empty()) Raw(bytes.substr(1));
  }
  // `text` escaped as the library escapes a string's bytes, without quotes;
  // drained as the buffer fills, so a long text never sits in it whole.
  void Escaped(std::string_view text);
  void Drain() {
    const std::string_view bytes(buffer.GetString(), buffer.GetSize());
    if (escape_less_than_) {
      WriteEscaped(bytes);
    } else {
      out_->Write(bytes);
    }
    buffer.Clear();
  }
  void DrainWhenFull() {
    if (buffer.GetSize() >= kDrainSize) Drain();
  }

 private:
  void WriteEscaped(std::string_view bytes);

  krx::Writer* out_;
  bool escape_less_than_ = false;
};

// Writes `text` (UTF-8, zero bytes included) as a JSON string with its length
// given, never up to a terminator, byte for byte as the library writes it
// (control characters, quotes and backslashes escaped, other bytes as they are).
void JsonString(JsonOut& json, std::string_view text);
// Writes an object's member name the same way.
void JsonKey(JsonOut& json, std::string_view name);

}  // namespace krx
