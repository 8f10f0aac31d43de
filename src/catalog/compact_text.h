// A catalog string that is usually empty, held in the room of one pointer: a
// definition carries six texts that are empty in most catalogs, and a
// catalog may hold a hundred thousand definitions.
//
// Usage:
//   CompactText text;                 // empty, no allocation
//   text = stream.ReadString();
//   std::string_view view = text;     // the bytes, zero bytes included
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krx {

class CompactText {
 public:
  CompactText() = default;
  CompactText(std::string_view text) { Assign(text); }    // NOLINT: converts like a string
  CompactText(const std::string& text) { Assign(text); }  // NOLINT: converts like a string
  CompactText(const char* text) { Assign(text); }         // NOLINT: converts like a string
  CompactText(const CompactText& other) { Assign(other); }
  CompactText(CompactText&&) noexcept = default;
  CompactText& operator=(const CompactText& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  CompactText& operator=(CompactText&&) noexcept = default;
  CompactText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  CompactText& operator=(const std::string& text) { return *this = std::string_view(text); }
  CompactText& operator=(const char* text) { return *this = std::string_view(text); }

  std::size_t size() const {
    std::size_t size = 0;
    if (block_) std::memcpy(&size, block_.get(), sizeof size);
    return size;
  }
  bool empty() const { return !block_; }
  const char* data() const { return block_ ? block_.get() + sizeof(std::size_t) : ""; }
  void clear() { block_.reset(); }

  operator std::string_view() const { return {data(), size()}; }  // NOLINT: reads like a string
  std::string str() const { return std::string(data(), size()); }

  friend bool operator==(const CompactText& a, std::string_view b) {
    return std::string_view(a) == b;
  }
  friend std::ostream& operator<<(std::ostream& out, const CompactText& text) {
    return out << std::string_view(text);
  }

 private:
  // The block holds the size, then the bytes; an empty text has no block.
  void Assign(std::string_view text) {
    if (text.empty()) {
      block_.reset();
      return;
    }
    auto block = std::make_unique_for_overwrite<char[]>(sizeof(std::size_t) + text.size());
    const std::size_t size = text.size();
    std::memcpy(block.get(), &size, sizeof size);
    std::memcpy(block.get() + sizeof size, text.data(), size);
    block_ = std::move(block);
  }

  std::unique_ptr<char[]> block_;
};

// A list of catalog strings that is usually empty, held in the room of one
// pointer: the list values of a definition, which only list fields have.
//
// Usage:
//   CompactList values;               // empty, no allocation
//   values.push_back("DVD");
//   for (const std::string& value : values) ...
class CompactList {
 public:
  CompactList() = default;
  CompactList(std::initializer_list<std::string> texts) { *this = texts; }
  CompactList(const CompactList& other) { *this = other; }
  CompactList(CompactList&&) noexcept = default;
  CompactList& operator=(const CompactList& other) {
    if (this != &other) {
      list_ = other.empty() ? nullptr : std::make_unique<std::vector<std::string>>(*other.list_);
    }
    return *this;
  }
  CompactList& operator=(CompactList&&) noexcept = default;
  CompactList& operator=(std::initializer_list<std::string> texts) {
    list_ = texts.size() == 0 ? nullptr : std::make_unique<std::vector<std::string>>(texts);
    return *this;
  }

  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::string* begin() const { return list_ ? list_->data() : nullptr; }
  const std::string* end() const { return begin() + size(); }
  const std::string& operator[](std::size_t index) const { return (*list_)[index]; }
  void push_back(std::string text) {
    if (!list_) list_ = std::make_unique<std::vector<std::string>>();
    list_->push_back(std::move(text));
  }
  void clear() { list_.reset(); }

  operator std::span<const std::string>() const { return {begin(), size()}; }  // NOLINT

  friend bool operator==(const CompactList& a, const CompactList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CompactList& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend std::ostream& operator<<(std::ostream& out, const CompactList& list) {
    out << '{';
    for (const std::string& text : list)
      out << (&text == list.begin() ? "\"" : ", \"") << text << '"';
    return out << '}';
  }

 private:
  std::unique_ptr<std::vector<std::string>> list_;
};

}  // namespace krx
