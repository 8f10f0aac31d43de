#include "platform/collation.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace krx {
namespace {

using ByteTable = std::array<UChar, 256>;

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Windows-1252 byte to UTF-16 unit, taken from ICU's converter. Bytes the code
// page leaves undefined, or that ICU only substitutes, keep their own value as
// the code point, so that no two bytes become the same character.
ByteTable BuildCp1252Table() {
  ByteTable table{};
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<UChar>(b);

  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, ConverterCloser> owner(ucnv_open("windows-1252", &status));
  if (U_FAILURE(status) || owner == nullptr) {
    throw Error("cannot open the Windows-1252 converter: " + std::string(u_errorName(status)));
  }
  UConverter* converter = owner.get();
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);

  // Guards the "distinct bytes, distinct characters" rule should a converter
  // ever map two bytes to one character: the later byte keeps its own value.
  std::vector<bool> used(0x10000, false);
  for (std::size_t b = 0; b < table.size(); ++b) {
    const char byte = static_cast<char>(static_cast<unsigned char>(b));
    std::array<UChar, 4> out{};
    status = U_ZERO_ERROR;
    ucnv_reset(converter);
    const std::int32_t n = ucnv_toUChars(converter, out.data(),
                                         static_cast<std::int32_t>(out.size()), &byte, 1, &status);
    const bool substituted = out[0] == 0xFFFD || (out[0] == 0x1A && b != 0x1A);
    if (U_SUCCESS(status) && n == 1 && !substituted && !used[out[0]]) table[b] = out[0];
    used[table[b]] = true;
  }
  return table;
}

const ByteTable& Cp1252Table() {
  static const ByteTable table = BuildCp1252Table();
  return table;
}

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};

// The ICU locale id for a POSIX locale name: the code set dropped, and a POSIX
// "@modifier" dropped while ICU "@key=value" keywords are kept.
std::string IcuLocaleId(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return "";
  std::string_view modifier;
  if (const std::size_t at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at);
    name = name.substr(0, at);
  }
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    name = name.substr(0, dot);
  }
  std::string id(name);
  if (modifier.find('=') != std::string_view::npos) id += modifier;
  return id;
}

// A short string is converted into a buffer on the stack, a longer one on the heap.
class Utf16Text {
 public:
  Utf16Text(std::string_view cp1252, const ByteTable& table) {
    size_ = static_cast<std::int32_t>(std::min<std::size_t>(cp1252.size(), INT32_MAX));
    UChar* out = inline_.data();
    if (cp1252.size() > inline_.size()) {
      heap_.resize(static_cast<std::size_t>(size_));
      out = heap_.data();
    }
    for (std::int32_t i = 0; i < size_; ++i) {
      out[i] = table[static_cast<unsigned char>(cp1252[static_cast<std::size_t>(i)])];
    }
    data_ = out;
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;

  const UChar* data() const { return data_; }
  std::int32_t size() const { return size_; }

 private:
  std::array<UChar, 128> inline_{};
  std::vector<UChar> heap_;
  const UChar* data_ = nullptr;
  std::int32_t size_ = 0;
};

}  // namespace

struct Collator::Impl {
  std::unique_ptr<UCollator, CollatorCloser> collator;
  const ByteTable* table = nullptr;
  // Bytes whose characters the collation ignores entirely (controls, the soft
  // hyphen). Two strings that differ only in these are still told apart by
  // the sequence of such bytes, so that distinct bytes stay distinct.
  std::array<bool, 256> ignorable{};

  std::string Ignored(std::string_view cp1252) const {
    std::string bytes;
    for (char c : cp1252) {
      if (ignorable[static_cast<unsigned char>(c)]) bytes += c;
    }
    return bytes;
  }
};

Collator::Collator(std::string_view locale_name) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(ucol_open(IcuLocaleId(locale_name).c_str(), &status));
  if (U_FAILURE(status) || impl_->collator == nullptr) {
    status = U_ZERO_ERROR;
    impl_->collator.reset(ucol_open("", &status));
    if (U_FAILURE(status) || impl_->collator == nullptr) {
      throw Error("cannot open the root collation: " + std::string(u_errorName(status)));
    }
  }
  ucol_setStrength(impl_->collator.get(), UCOL_SECONDARY);
  impl_->table = &Cp1252Table();

  const std::string empty_key = SortKey("");
  for (std::size_t b = 0; b < impl_->ignorable.size(); ++b) {
    const char byte = static_cast<char>(static_cast<unsigned char>(b));
    impl_->ignorable[b] = SortKey(std::string_view(&byte, 1)) == empty_key;
  }
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

std::string Collator::SortKey(std::string_view cp1252) const {
  const Utf16Text text(cp1252, *impl_->table);
  // Keys are usually a little longer than the text; ICU says how much room a
  // longer one needs, so the first guess stays small even for a huge text.
  std::string key(std::min<std::size_t>(static_cast<std::size_t>(text.size()) * 3 + 16, 4096),
                  '\0');
  for (;;) {
    const std::int32_t capacity =
        static_cast<std::int32_t>(std::min<std::size_t>(key.size(), INT32_MAX));
    const std::int32_t length =
        ucol_getSortKey(impl_->collator.get(), text.data(), text.size(),
                        reinterpret_cast<std::uint8_t*>(key.data()), capacity);
    if (length <= capacity) {
      key.resize(static_cast<std::size_t>(length));
      break;
    }
    key.resize(static_cast<std::size_t>(length));
  }
  // ICU's key ends in its only zero byte, so appending the ignored bytes after
  // it keeps the collation order and only splits keys that ICU made equal.
  key += impl_->Ignored(cp1252);
  return key;
}

int Collator::Compare(std::string_view a, std::string_view b) const {
  const Utf16Text ua(a, *impl_->table);
  const Utf16Text ub(b, *impl_->table);
  const UCollationResult result =
      ucol_strcoll(impl_->collator.get(), ua.data(), ua.size(), ub.data(), ub.size());
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  const int ignored = impl_->Ignored(a).compare(impl_->Ignored(b));
  return ignored < 0 ? -1 : (ignored > 0 ? 1 : 0);
}

}  // namespace krx
