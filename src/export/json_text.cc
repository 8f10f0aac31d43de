#include "export/json_text.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "platform/error.h"

namespace krx {

void JsonOut::WriteEscaped(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t less = bytes.find('<', at);
    out_->Write(bytes.substr(at, less - at));
    if (less == std::string_view::npos) break;
    out_->Write("\\u003c");
    at = less + 1;
  }
}

void JsonString(JsonOut& json, std::string_view text) {
  // The library reserves six bytes a byte before it escapes a string.
  constexpr std::size_t kPiece = 256 * 1024;
  if (text.size() <= kPiece) {
    json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return;
  }
  // The opening quote as the value, so that the library places the value
  // (a comma, a key's colon); then the pieces, each escaped without its quotes.
  json.RawValue("\"", 1, rapidjson::kStringType);
  JsonStringBuffer piece;
  JsonLibraryWriter escape(piece);
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const std::string_view part = text.substr(at, kPiece);
    piece.Clear();
    escape.Reset(piece);
    escape.String(part.data(), static_cast<rapidjson::SizeType>(part.size()));
    json.Raw(std::string_view(piece.GetString() + 1, piece.GetSize() - 2));
    json.DrainWhenFull();
  }
  json.Raw("\"");
}

void JsonKey(JsonOut& json, std::string_view name) {
  if (name.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
    throw Error("A name of " + std::to_string(name.size()) + " bytes is too long for JSON output");
  }
  json.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

void* JsonAllocator::Malloc(std::size_t size) {
  if (size == 0) return nullptr;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* JsonAllocator::Realloc(void* block, std::size_t, std::size_t new_size) {
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  void* grown = std::realloc(block, new_size);
  if (grown == nullptr) throw std::bad_alloc();  // the old block stays the library's
  return grown;
}

void JsonAllocator::Free(void* block) noexcept { std::free(block); }

}  // namespace krx
