#include "platform/collation.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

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
// the code point (as Windows maps them).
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

// How Windows weighs the Windows-1252 bytes when it compares with case ignored,
// and how each byte is spelt for ICU so that the locale's collation, at
// secondary strength, orders the spellings as Windows orders the bytes.
// Spelling bytes as characters that already sort right, rather than tailoring
// ICU's rules, keeps the locale's collation as it is and costs nothing to set
// up (a tailoring of these characters takes ICU a quarter of a second).

// Space, punctuation and symbols: each its own weight, in this order, all before
// the digits. They are spelt as box-drawing characters, which ICU orders by code
// point, before the digits.
constexpr std::string_view kSymbols =
    " \xA0\t\n\v\f\r!\"#$%&()*,./:;?@[\\]^_`{|}~\xA1\xA6\xA8\xAF\xB4\xB8\xBF\x98\x91\x92\x82\x93"
    "\x94\x84\x8B\x9B\xA2\xA3\xA4\xA5\x80+<=>\xB1\xAB\xBB\xD7\xF7\xA7\xA9\xAC\xAE\xB0\xB5\xB6\xB7"
    "\x85\x86\x87\x95\x89\x81";
constexpr UChar kFirstSymbolSpelling = 0x2500;

// A byte spelt as the spelling of `base` (none when `base` is zero) followed
// by `tail`.
struct Spelling {
  char byte;
  char base;
  std::u16string_view tail;
};

// Symbols that Windows weighs as another symbol.
constexpr Spelling kSymbolSpellings[] = {
    // The modifier circumflex is the circumflex accent.
    {'\x88', '^', u""},
    // The bytes the code page leaves undefined are one symbol, told apart as by
    // accents (acute < grave < breve < circumflex in ICU's order).
    {'\x8D', '\x81', u"\u0301"},
    {'\x8F', '\x81', u"\u0300"},
    {'\x90', '\x81', u"\u0306"},
    {'\x9D', '\x81', u"\u0302"},
};

// Letters and digits that Windows weighs otherwise than ICU's root collation.
// A locale whose collation has a rule of its own for the character keeps it.
constexpr Spelling kLetterSpellings[] = {
    // Ligatures, sharp s and thorn are the letters they stand for.
    {'\xE6', 0, u"ae"},
    {'\xC6', 0, u"AE"},
    {'\x9C', 0, u"oe"},
    {'\x8C', 0, u"OE"},
    {'\xDF', 0, u"ss"},
    {'\xFE', 0, u"th"},
    {'\xDE', 0, u"TH"},
    // The ordinal indicators, eth and f with hook are their base letter with an
    // accent that sorts before the acute: low line.
    {'\xAA', 0, u"a\u0332"},
    {'\xBA', 0, u"o\u0332"},
    {'\xF0', 0, u"d\u0332"},
    {'\xD0', 0, u"D\u0332"},
    {'\x83', 0, u"f\u0332"},
    // The ring sorts after the tilde: dot above.
    {'\xE5', 0, u"a\u0307"},
    {'\xC5', 0, u"A\u0307"},
    // The fractions are digits of their own after every text that begins with
    // 0 and before 1, the trade mark sign a letter of its own after every text
    // that begins with t: 0 or t, then a private use character, which sorts
    // after every letter.
    {'\xBC', 0, u"0\uE000"},
    {'\xBD', 0, u"0\uE001"},
    {'\xBE', 0, u"0\uE002"},
    {'\x99', 0, u"t\uE000"},
};

// Bytes that are another character in a form that Windows weighs below the
// accents and above the passed-over bytes: the superscript digits.
constexpr Spelling kVariants[] = {
    {'\xB9', '1', u""},
    {'\xB2', '2', u""},
    {'\xB3', '3', u""},
};

// Bytes that Windows leaves out of the comparison altogether: the zero byte
// and the soft hyphen.
constexpr std::string_view kIgnored{"\0\xAD", 2};

// Bytes that Windows passes over at first and weighs only when everything else
// is equal, in rising weight: the control bytes other than tab to carriage
// return, DEL, apostrophe, hyphen, en dash and em dash.
constexpr std::string_view kPassedOver =
    "\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B"
    "\x1C\x1D\x1E\x1F\x7F'-\x96\x97";

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

struct ElementsCloser {
  void operator()(UCollationElements* elements) const { ucol_closeElements(elements); }
};

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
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

// The collation of `locale_id`, or the root collation when ICU has none, with
// case ignored and accents significant.
CollatorPtr OpenCollator(const std::string& locale_id) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(locale_id.c_str(), &status));
  if (U_FAILURE(status) || collator == nullptr) {
    status = U_ZERO_ERROR;
    collator.reset(ucol_open("", &status));
    if (U_FAILURE(status) || collator == nullptr) {
      throw Error("cannot open the root collation: " + std::string(u_errorName(status)));
    }
  }
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  return collator;
}

enum class Kind : std::uint8_t { kOrdinary, kIgnored, kPassedOver };

struct ByteInfo {
  Kind kind = Kind::kOrdinary;
  std::uint8_t weight = 0;  // kPassedOver: rising from 1
  bool variant = false;     // kOrdinary: weighs more than its spelling, below the accents
  std::uint8_t size = 0;    // kOrdinary: UTF-16 units of its spelling
  std::array<UChar, 3> spelling{};
  std::uint32_t primaries = 0;  // kOrdinary: primary weights it adds
};

// The number of primary weights of a spelling: where Windows weighs a
// passed-over byte, it counts the primary weights before it.
std::uint32_t PrimaryCount(const UCollator* collator, const ByteInfo& info) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCollationElements, ElementsCloser> elements(
      ucol_openElements(collator, info.spelling.data(), info.size, &status));
  if (U_FAILURE(status)) return 1;
  std::uint32_t count = 0;
  for (;;) {
    const std::int32_t element = ucol_next(elements.get(), &status);
    if (U_FAILURE(status) || element == UCOL_NULLORDER) break;
    const bool continuation = (element & 0xC0) == 0xC0;
    if (!continuation && ucol_primaryOrder(element) != 0) ++count;
  }
  return count;
}

using ByteInfos = std::array<ByteInfo, 256>;

ByteInfos BuildByteInfos(const UCollator* collator, const ByteTable& table) {
  ByteInfos infos{};
  const auto at = [&](char byte) -> ByteInfo& { return infos[static_cast<unsigned char>(byte)]; };
  const auto spell = [&](char byte, char base, std::u16string_view tail) {
    ByteInfo& info = at(byte);
    info.size = 0;
    if (base != 0) {
      const ByteInfo& from = at(base);
      std::copy_n(from.spelling.begin(), from.size, info.spelling.begin());
      info.size = from.size;
    }
    for (const char16_t unit : tail) info.spelling[info.size++] = unit;
  };
  for (std::size_t b = 0; b < infos.size(); ++b) {
    infos[b].spelling[0] = table[b];
    infos[b].size = 1;
  }
  for (std::size_t i = 0; i < kSymbols.size(); ++i) {
    at(kSymbols[i]).spelling[0] = static_cast<UChar>(kFirstSymbolSpelling + i);
  }
  for (const Spelling& s : kSymbolSpellings) spell(s.byte, s.base, s.tail);

  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<USet, SetCloser> tailored(ucol_getTailoredSet(collator, &status));
  for (const Spelling& s : kLetterSpellings) {
    const UChar c = table[static_cast<unsigned char>(s.byte)];
    if (U_FAILURE(status) || !uset_contains(tailored.get(), c)) spell(s.byte, s.base, s.tail);
  }

  for (const Spelling& s : kVariants) {
    spell(s.byte, s.base, s.tail);
    at(s.byte).variant = true;
  }

  for (ByteInfo& info : infos) info.primaries = PrimaryCount(collator, info);
  for (const char b : kIgnored) at(b).kind = Kind::kIgnored;
  for (std::size_t i = 0; i < kPassedOver.size(); ++i) {
    at(kPassedOver[i]).kind = Kind::kPassedOver;
    at(kPassedOver[i]).weight = static_cast<std::uint8_t>(i + 1);
  }
  return infos;
}

// A string split into the levels on which Windows weighs it: the spellings of
// its ordinary bytes, for ICU; its variants, as one mark per primary weight
// (2 for a variant, 1 for any other, none after the last variant); its
// passed-over bytes, each as its position (the primary weights before it,
// later positions first) and its weight. A short text is spelt into a buffer
// on the stack, a longer one on the heap.
class Split {
 public:
  Split(std::string_view cp1252, const ByteInfos& infos) {
    // The room the spellings need, of which ICU takes at most INT32_MAX units.
    std::size_t units = 0;
    std::size_t end = 0;
    for (; end < cp1252.size(); ++end) {
      const ByteInfo& b = infos[static_cast<unsigned char>(cp1252[end])];
      const std::size_t n = b.kind == Kind::kOrdinary ? b.size : 0;
      if (units + n > INT32_MAX) break;
      units += n;
    }
    UChar* out = inline_.data();
    if (units > inline_.size()) {
      heap_.resize(units);
      out = heap_.data();
    }
    std::uint32_t position = 0;
    for (std::size_t i = 0; i < end; ++i) {
      const ByteInfo& b = infos[static_cast<unsigned char>(cp1252[i])];
      if (b.kind == Kind::kOrdinary) {
        for (std::uint8_t u = 0; u < b.size; ++u) out[size_++] = b.spelling[u];
        if (b.variant) {
          variants_.resize(position, '\1');
          variants_.append(b.primaries, '\2');
        }
        position = position > UINT32_MAX - b.primaries ? UINT32_MAX : position + b.primaries;
      } else if (b.kind == Kind::kPassedOver) {
        const std::uint32_t rank = UINT32_MAX - position;
        passed_ += static_cast<char>(rank >> 24);
        passed_ += static_cast<char>(rank >> 16);
        passed_ += static_cast<char>(rank >> 8);
        passed_ += static_cast<char>(rank);
        passed_ += static_cast<char>(b.weight);
      }
    }
    data_ = out;
  }
  Split(const Split&) = delete;
  Split& operator=(const Split&) = delete;

  const UChar* data() const { return data_; }
  std::int32_t size() const { return size_; }
  // Each ordered bytewise as Windows orders that level.
  const std::string& variants() const { return variants_; }
  const std::string& passed() const { return passed_; }

 private:
  std::array<UChar, 128> inline_{};
  std::vector<UChar> heap_;
  const UChar* data_ = nullptr;
  std::int32_t size_ = 0;
  std::string variants_;
  std::string passed_;
};

}  // namespace

struct Collator::Impl {
  CollatorPtr collator;
  ByteInfos infos{};
};

Collator::Collator(std::string_view locale_name) : impl_(std::make_unique<Impl>()) {
  impl_->collator = OpenCollator(IcuLocaleId(locale_name));
  impl_->infos = BuildByteInfos(impl_->collator.get(), Cp1252Table());
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

std::string Collator::SortKey(std::string_view cp1252) const {
  const Split text(cp1252, impl_->infos);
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
  // ICU's key ends in its only zero byte, so what follows it decides only
  // between keys that ICU made equal; the variants hold no zero byte either.
  key += text.variants();
  key += '\0';
  key += text.passed();
  return key;
}

int Collator::Compare(std::string_view a, std::string_view b) const {
  const Split sa(a, impl_->infos);
  const Split sb(b, impl_->infos);
  const UCollationResult result =
      ucol_strcoll(impl_->collator.get(), sa.data(), sa.size(), sb.data(), sb.size());
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  int order = sa.variants().compare(sb.variants());
  if (order == 0) order = sa.passed().compare(sb.passed());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace krx
