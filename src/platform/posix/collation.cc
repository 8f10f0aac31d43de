#include "platform/collation.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/code_page.h"
#include "platform/error.h"

namespace krx {
namespace {

using ByteTable = std::array<UChar, 256>;

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// A byte of 0xA0 or above that the page leaves undefined (or reads as a
// private use character) is a letter of its own after the alphabets and the
// kana and before Hangul and Han, in the order of the bytes, as Windows weighs
// the private use characters it reads such bytes as. It is spelt as a Yi
// syllable, which ICU orders by code point and, with the scripts ordered as
// kScriptOrder says, puts there.
constexpr UChar UndefinedByteSpelling(std::size_t byte) {
  return static_cast<UChar>(0xA000 + (byte - 0xA0));
}

// A code page's byte to UTF-16 unit, taken from ICU's converter, and which
// bytes begin a two-byte character. Bytes below 0xA0 that the code page leaves
// undefined, or that ICU only substitutes, keep their own value as the code
// point (as Windows maps them); those above are UndefinedByteSpelling.
struct PageBytes {
  ByteTable chars{};
  std::array<bool, 256> lead{};
  bool double_byte = false;
};

using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr owner(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || owner == nullptr) {
    throw Error("cannot open the " + name + " converter: " + std::string(u_errorName(status)));
  }
  ucnv_setToUCallBack(owner.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return owner;
}

// The character of a byte sequence, or none when the page does not define it.
UChar Decode(UConverter* converter, std::string_view bytes) {
  std::array<UChar, 4> out{};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  const std::int32_t n =
      ucnv_toUChars(converter, out.data(), static_cast<std::int32_t>(out.size()), bytes.data(),
                    static_cast<std::int32_t>(bytes.size()), &status);
  const bool substituted = out[0] == 0xFFFD || (out[0] == 0x1A && bytes != "\x1A");
  return U_SUCCESS(status) && n == 1 && !substituted ? out[0] : 0;
}

PageBytes BuildPageBytes(UConverter* converter) {
  PageBytes page;
  for (std::size_t b = 0; b < page.chars.size(); ++b) page.chars[b] = static_cast<UChar>(b);
  if (ucnv_getType(converter) != UCNV_SBCS) {
    UErrorCode status = U_ZERO_ERROR;
    std::array<UBool, 256> starters{};
    ucnv_getStarters(converter, starters.data(), &status);
    if (U_SUCCESS(status)) {
      for (std::size_t b = 0; b < 256; ++b) page.lead[b] = starters[b] && b >= 0x80;
    }
    page.double_byte = std::find(page.lead.begin(), page.lead.end(), true) != page.lead.end();
  }

  // Guards the "distinct bytes, distinct characters" rule should a converter
  // ever map two bytes to one character: the later byte keeps its own value.
  std::vector<bool> used(0x10000, false);
  for (std::size_t b = 0; b < page.chars.size(); ++b) {
    const char byte = static_cast<char>(static_cast<unsigned char>(b));
    if (page.lead[b]) continue;
    // Windows' code pages all read the bytes below 0x80 as ASCII (where ICU's
    // IBM-made pages trade some control characters).
    const UChar c =
        b < 0x80 ? static_cast<UChar>(b) : Decode(converter, std::string_view(&byte, 1));
    if (c != 0 && !used[c]) page.chars[b] = c;
    const bool private_use = c >= 0xE000 && c <= 0xF8FF;
    if ((c == 0 || private_use) && b >= 0xA0) page.chars[b] = UndefinedByteSpelling(b);
    used[page.chars[b]] = true;
  }
  return page;
}

const ByteTable& Cp1252Table() {
  static const ByteTable table = [] {
    const ConverterPtr converter = OpenConverter("windows-1252");
    return BuildPageBytes(converter.get()).chars;
  }();
  return table;
}

// How Windows weighs characters when it compares with case ignored, and how
// each character is spelt for ICU so that the locale's collation, at secondary
// strength, orders the spellings as Windows orders the characters. Spelling
// characters as others that already sort right, rather than tailoring ICU's
// rules, keeps the locale's collation as it is and costs nothing to set up (a
// tailoring of these characters takes ICU a quarter of a second). The rules
// hold for every single-byte code page; most are written as the Windows-1252
// bytes of their characters.

// Space, punctuation and symbols: each its own weight, in this order, all before
// the digits. They are spelt as box-drawing characters, which ICU orders by code
// point, before the digits. Windows orders symbols of different code pages
// alike, so one list serves them all (the half-width Japanese punctuation sorts
// after its ASCII counterpart, the Korean won sign among the currencies).
constexpr std::u16string_view kSymbols =
    u" \u00A0\t\n\v\f\r!\"#$%&()*,\uFF64.\uFF61/:;?@[\\]^_`{|}~\u00A1\u00A6\u00A8\u0384\u00AF\u00B4"
    u"\u00B8\u02C7\u02D9\u02DB\u02DD\u00BF\u02DC\u2018\u2019\u201A\u201C\u201D\u201E\u2039"
    u"\u203A\u00A2\u00A3\u00A4\u00A5\u20AC\u20A9\uFF62\uFF63+<=>"
    u"\uFF65\u30FB\u00B1\u00AB\u00BB\u00D7\u00F7\u00A7\u00A9\u00AC"
    u"\u00AE\u00B0\u00B5\u00B6\u00B7\u2026\u2020\u2021\u2022\u2030";
constexpr UChar kFirstSymbolSpelling = 0x2500;
// The C1 controls, which the bytes a code page leaves undefined below 0xA0
// stand for, are one symbol after all others, told apart as by accents in the
// order of their code points.
constexpr UChar kFirstControl = 0x80;
constexpr UChar kLastControl = 0x9F;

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
};

// Symbols outside Windows-1252 that Windows weighs as another symbol with an
// accent: the breve as the caron, the Greek dialytika tonos as the diaeresis.
struct AccentedSymbol {
  UChar c;
  UChar base;
};
constexpr AccentedSymbol kAccentedSymbols[] = {
    {0x02D8, 0x02C7},
    {0x0385, 0x00A8},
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

// Accents that Windows orders otherwise than ICU: each Windows accent, in
// Windows' order (acute, grave, dot above, circumflex, diaeresis, tilde, ring,
// caron, breve, double acute, cedilla, ogonek, macron) spelt as an accent
// that ICU puts in the same place among the others. A letter with one of
// them is spelt as its base letter, a combining grapheme joiner (so that ICU
// composes nothing) and the accent's spelling.
struct AccentSpelling {
  UChar accent;
  UChar spelling;
};
constexpr AccentSpelling kAccentSpellings[] = {
    {0x0307, 0x0306}, {0x030A, 0x0307}, {0x030C, 0x0338}, {0x0306, 0x0327},
    {0x030B, 0x0328}, {0x0327, 0x0304}, {0x0328, 0x030D}, {0x0304, 0x030E},
};
constexpr UChar kJoiner = 0x034F;

// Letters outside Windows-1252 that Windows weighs otherwise than ICU's root
// collation: the numero sign a letter of its own after every text that begins
// with n, the Ukrainian ghe with upturn one after every text that begins with
// ghe (as the trade mark sign after t), the dotless i an i with an accent
// before the acute.
struct CharSpelling {
  UChar c;
  std::u16string_view spelling;
};
constexpr CharSpelling kCharSpellings[] = {
    {0x2116, u"n\uE000"},
    {0x0490, u"\u0413\uE000"},
    {0x0491, u"\u0433\uE000"},
    {0x0131, u"i\u034F\u0313"},
    // The half-width (semi-)voiced sound marks are the combining ones, an
    // accent of the character before them.
    {0xFF9E, u"\u3099"},
    {0xFF9F, u"\u309A"},
};

// Kana that have a small form: Windows tells the two apart with case
// ignored, the small one first, where ICU differs only at the tertiary
// level. The large one is spelt with an accent before every other.
constexpr std::u16string_view kLargeKana =
    u"\u3042\u3044\u3046\u3048\u304A\u3064\u3084\u3086\u3088\u308F"
    u"\u30A2\u30A4\u30A6\u30A8\u30AA\u30C4\u30E4\u30E6\u30E8\u30EF\u30AB\u30B1"
    u"\uFF71\uFF72\uFF73\uFF74\uFF75\uFF82\uFF94\uFF95\uFF96";

// Bytes that code pages read otherwise under Windows than ICU reads them:
// in Japan and Korea the backslash byte is the currency sign.
struct ByteReading {
  std::string_view page;
  unsigned char byte;
  UChar c;
};
constexpr ByteReading kByteReadings[] = {
    {"windows-932", 0x5C, 0x00A5},
    {"windows-949", 0x5C, 0x20A9},
    // A byte Windows leaves undefined.
    {"windows-1253", 0xAA, UndefinedByteSpelling(0xAA)},
};

// Bytes that Windows leaves out of the comparison altogether: the zero byte
// and the soft hyphen.
constexpr std::string_view kIgnored{"\0\xAD", 2};

// Characters that Windows passes over at first and weighs only when everything
// else is equal, in rising weight: the control characters other than tab to
// carriage return, DEL, apostrophe, hyphen, en dash, em dash and horizontal
// bar.
constexpr std::u16string_view kPassedOver =
    u"\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B"
    u"\x1C\x1D\x1E\x1F\x7F'-\u2013\u2014\u2015";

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

// Languages whose letters Windows orders otherwise than ICU's collation for
// them: Windows' own rules, on top of the root collation. Windows knows fewer
// letters of their own than ICU does (the Swedish ligature ae is "ae", Turkish I
// and i are one letter) and makes fewer contractions (Danish "a" followed by an
// accented "a" is no "aa" with an accent).
struct WindowsRules {
  std::string_view language;
  std::u16string_view rules;
  // Letters that begin with a letter of a contraction and that Windows keeps
  // out of it: Danish "aa" is one letter, "a\u00E1" two. (A passed-over
  // character between two letters keeps them apart too: "a-a" is two.)
  std::u16string_view separate = u"";
};

constexpr std::u16string_view kSwedishRules =
    u"&Y<<\u00FC<<<\u00DC &Z<\u00E5<<<\u00C5<\u00E4<<<\u00C4<\u00F6<<<\u00D6<<\u00F8<<<\u00D8";
constexpr std::u16string_view kDanishRules =
    u"&Y<<\u00FC<<<\u00DC &Z<\u00E6<<<\u00C6<<\u00E4<<<\u00C4<\u00F8<<<\u00D8<<\u00F6<<<"
    u"\u00D6<\u00E5<<<\u00C5<<<aa<<<Aa<<<AA";

constexpr std::u16string_view kTurkishRules =
    u"&C<\u00E7<<<\u00C7 &G<\u011F<<<\u011E &O<\u00F6<<<\u00D6 &S<\u015F<<<\u015E "
    u"&U<\u00FC<<<\u00DC";
constexpr std::u16string_view kAccentedA =
    u"\u00AA\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5";

constexpr WindowsRules kWindowsRules[] = {
    {"sv", kSwedishRules},
    {"fi", kSwedishRules},
    {"da", kDanishRules, kAccentedA},
    {"nb", kDanishRules, kAccentedA},
    {"nn", kDanishRules, kAccentedA},
    {"no", kDanishRules, kAccentedA},
    {"tr", kTurkishRules},
};

const WindowsRules* WindowsRulesOf(std::string_view locale_id) {
  const std::string_view language = locale_id.substr(0, locale_id.find_first_of("_-@"));
  for (const WindowsRules& rules : kWindowsRules) {
    if (rules.language == language) return &rules;
  }
  return nullptr;
}

// The order of the scripts, as Windows has it for every locale: the root
// order, but Hangul after Yi (which spells the private use characters) and
// before Han.
constexpr std::array<std::int32_t, 4> kScriptOrder = {UCOL_REORDER_CODE_OTHERS, USCRIPT_YI,
                                                      USCRIPT_HANGUL, USCRIPT_HAN};

// The collation of `locale_id`: Windows' rules for its language, else ICU's
// collation for it with the scripts in their root order (Windows keeps the
// Latin letters first everywhere, so Cyrillic, Greek, kana, Han and Hangul
// come after them, ordered as the locale orders them: Chinese Han by pinyin,
// Korean Hanja with the Hangul of their reading), else the root collation;
// with case ignored and accents significant.
CollatorPtr OpenCollator(const std::string& locale_id) {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator;
  const WindowsRules* windows = WindowsRulesOf(locale_id);
  if (windows == nullptr) {
    collator.reset(ucol_open(locale_id.c_str(), &status));
  } else {
    collator.reset(ucol_openRules(windows->rules.data(),
                                  static_cast<std::int32_t>(windows->rules.size()), UCOL_DEFAULT,
                                  UCOL_SECONDARY, nullptr, &status));
  }
  if (U_FAILURE(status) || collator == nullptr) {
    status = U_ZERO_ERROR;
    collator.reset(ucol_open("", &status));
    if (U_FAILURE(status) || collator == nullptr) {
      throw Error("cannot open the root collation: " + std::string(u_errorName(status)));
    }
  }
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  ucol_setReorderCodes(collator.get(), kScriptOrder.data(),
                       static_cast<std::int32_t>(kScriptOrder.size()), &status);
  return collator;
}

enum class Kind : std::uint8_t { kOrdinary, kIgnored, kPassedOver };

struct CharInfo {
  Kind kind = Kind::kOrdinary;
  std::uint8_t weight = 0;  // kPassedOver: rising from 1
  bool variant = false;     // kOrdinary: weighs more than its spelling, below the accents
  std::uint8_t size = 0;    // kOrdinary: UTF-16 units of its spelling
  std::array<UChar, 4> spelling{};
  std::uint32_t primaries = 0;  // kOrdinary: primary weights it adds
};

// The number of primary weights of a spelling: where Windows weighs a
// passed-over byte, it counts the primary weights before it.
std::uint32_t PrimaryCount(const UCollator* collator, const CharInfo& info) {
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

// A character that Windows weighs as the locale's collation does: spelt as itself.
CharInfo PlainInfo(const UCollator* collator, UChar c) {
  CharInfo info;
  info.spelling[0] = c;
  info.size = 1;
  info.primaries = PrimaryCount(collator, info);
  return info;
}

// The combining accents, each weighed apart from the others, in the order the
// collation gives them after a letter.
std::vector<UChar> AccentsInOrder(const UCollator* collator) {
  std::vector<std::array<UChar, 2>> marked;
  const UChar bare = u'a';
  for (UChar mark = 0x300; mark < 0x370; ++mark) {
    const std::array<UChar, 2> text = {bare, mark};
    CharInfo spelt;
    std::copy(text.begin(), text.end(), spelt.spelling.begin());
    spelt.size = 2;
    // An accent adds no letter and makes the letter another.
    if (PrimaryCount(collator, spelt) != 1) continue;
    if (ucol_strcoll(collator, text.data(), 2, &bare, 1) != UCOL_GREATER) continue;
    marked.push_back(text);
  }
  const auto less = [&](const std::array<UChar, 2>& x, const std::array<UChar, 2>& y) {
    return ucol_strcoll(collator, x.data(), 2, y.data(), 2) == UCOL_LESS;
  };
  std::stable_sort(marked.begin(), marked.end(), less);
  std::vector<UChar> accents;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (i == 0 || less(marked[i - 1], marked[i])) accents.push_back(marked[i][1]);
  }
  return accents;
}

// The characters that Windows weighs otherwise than the locale's collation,
// from the rules above (written as Windows-1252 bytes).
using SpecialChars = std::unordered_map<UChar, CharInfo>;

SpecialChars BuildSpecialChars(const UCollator* collator) {
  const ByteTable& cp1252 = Cp1252Table();
  SpecialChars special;
  const auto at_char = [&](UChar c) -> CharInfo& {
    CharInfo plain;
    plain.spelling[0] = c;
    plain.size = 1;
    return special.try_emplace(c, plain).first->second;
  };
  const auto at = [&](char byte) -> CharInfo& {
    return at_char(cp1252[static_cast<unsigned char>(byte)]);
  };
  const auto spell = [&](char byte, char base, std::u16string_view tail) {
    CharInfo spelt;
    if (base != 0) {
      const CharInfo& from = at(base);
      std::copy_n(from.spelling.begin(), from.size, spelt.spelling.begin());
      spelt.size = from.size;
    }
    for (const char16_t unit : tail) spelt.spelling[spelt.size++] = unit;
    at(byte) = spelt;
  };
  for (std::size_t i = 0; i < kSymbols.size(); ++i) {
    at_char(kSymbols[i]).spelling[0] = static_cast<UChar>(kFirstSymbolSpelling + i);
  }
  for (const Spelling& s : kSymbolSpellings) spell(s.byte, s.base, s.tail);
  for (const AccentedSymbol& s : kAccentedSymbols) {
    CharInfo& info = at_char(s.c);
    info = at_char(s.base);
    info.spelling[info.size++] = 0x0301;
  }
  const std::vector<UChar> accents = AccentsInOrder(collator);
  for (UChar c = kFirstControl; c <= kLastControl; ++c) {
    CharInfo& info = at_char(c);
    info.spelling[0] = static_cast<UChar>(kFirstSymbolSpelling + kSymbols.size());
    const std::size_t rank = c - kFirstControl;
    info.size = 1;
    if (rank > 0 && rank <= accents.size()) info.spelling[info.size++] = accents[rank - 1];
  }

  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<USet, SetCloser> tailored(ucol_getTailoredSet(collator, &status));
  for (const Spelling& s : kLetterSpellings) {
    const UChar c = cp1252[static_cast<unsigned char>(s.byte)];
    if (U_FAILURE(status) || !uset_contains(tailored.get(), c)) spell(s.byte, s.base, s.tail);
  }
  for (const CharSpelling& s : kCharSpellings) {
    if (U_SUCCESS(status) && uset_contains(tailored.get(), s.c)) continue;
    CharInfo& info = at_char(s.c);
    info.size = 0;
    for (const char16_t unit : s.spelling) info.spelling[info.size++] = unit;
  }
  for (const UChar c : kLargeKana) at_char(c).spelling[at_char(c).size++] = 0x0332;

  for (const Spelling& s : kVariants) {
    spell(s.byte, s.base, s.tail);
    at(s.byte).variant = true;
  }

  for (auto& [c, info] : special) info.primaries = PrimaryCount(collator, info);
  for (const char b : kIgnored) at(b).kind = Kind::kIgnored;
  for (std::size_t i = 0; i < kPassedOver.size(); ++i) {
    at_char(kPassedOver[i]).kind = Kind::kPassedOver;
    at_char(kPassedOver[i]).weight = static_cast<std::uint8_t>(i + 1);
  }
  return special;
}

CharInfo InfoOf(const UCollator* collator, const SpecialChars& special, UChar c) {
  const auto found = special.find(c);
  return found != special.end() ? found->second : PlainInfo(collator, c);
}

// How a code page's bytes are weighed: every byte alone, and in a page of
// two-byte characters the character of every lead and trail byte.
struct PageInfos {
  std::array<CharInfo, 256> bytes{};
  bool double_byte = false;
  std::array<bool, 256> lead{};
  // The characters of lead byte and trail byte, 256 trails per lead, in the
  // order of the lead bytes.
  std::array<std::uint16_t, 256> lead_index{};
  std::vector<UChar> pairs;
};

// The character Windows reads a lead byte as when no trail byte follows it,
// and a two-byte sequence the page does not define as.
UChar DefaultChar(std::string_view page_name) {
  return page_name == "windows-932" ? 0x30FB : 0x003F;
}

// The spelling of a letter with an accent that ICU orders otherwise than
// Windows (kAccentSpellings), or false.
bool SpellAccent(UChar c, CharInfo& info) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  std::array<UChar, 4> parts{};
  const std::int32_t n =
      U_SUCCESS(status) ? unorm2_getRawDecomposition(nfd, c, parts.data(), 4, &status) : -1;
  if (U_FAILURE(status) || n != 2 || parts[0] >= 0x80) return false;
  for (const AccentSpelling& accent : kAccentSpellings) {
    if (accent.accent != parts[1]) continue;
    info.spelling = {parts[0], kJoiner, accent.spelling};
    info.size = 3;
    return true;
  }
  return false;
}

PageInfos BuildPageInfos(const UCollator* collator, const SpecialChars& special,
                         const std::string& page_name, const WindowsRules* rules) {
  const ConverterPtr converter = OpenConverter(page_name);
  PageBytes page = BuildPageBytes(converter.get());
  for (const ByteReading& reading : kByteReadings) {
    if (reading.page == page_name) page.chars[reading.byte] = reading.c;
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<USet, SetCloser> tailored(ucol_getTailoredSet(collator, &status));
  const auto is_tailored = [&](UChar c) {
    return U_FAILURE(status) || uset_contains(tailored.get(), c);
  };
  PageInfos infos;
  infos.double_byte = page.double_byte;
  infos.lead = page.lead;
  const UChar fallback = DefaultChar(page_name);
  for (std::size_t b = 0; b < 256; ++b) {
    const UChar c = page.lead[b] ? fallback : page.chars[b];
    CharInfo& info = infos.bytes[b];
    info = InfoOf(collator, special, c);
    if (!special.contains(c) && !is_tailored(c) && SpellAccent(c, info)) {
      info.primaries = PrimaryCount(collator, info);
    }
    if (rules != nullptr && rules->separate.find(c) != std::u16string_view::npos) {
      std::copy_backward(info.spelling.begin(), info.spelling.begin() + info.size,
                         info.spelling.begin() + info.size + 1);
      info.spelling[0] = kJoiner;
      ++info.size;
    }
  }
  if (!page.double_byte) return infos;
  std::uint16_t next = 0;
  for (std::size_t lead = 0; lead < 256; ++lead) {
    if (!page.lead[lead]) continue;
    infos.lead_index[lead] = next++;
    for (std::size_t trail = 0; trail < 256; ++trail) {
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const UChar c = Decode(converter.get(), std::string_view(bytes, 2));
      infos.pairs.push_back(c != 0 ? c : fallback);
    }
  }
  return infos;
}

// Calls `f` with the weighing of every character of `text` in turn, up to
// the end or until `f` returns false.
template <typename F>
void ForEachChar(std::string_view text, const PageInfos& infos, const UCollator* collator,
                 const SpecialChars& special, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (infos.double_byte && infos.lead[byte] && i + 1 < text.size()) {
      const auto trail = static_cast<unsigned char>(text[++i]);
      const UChar c = infos.pairs[std::size_t{infos.lead_index[byte]} * 256 + trail];
      if (!f(InfoOf(collator, special, c))) return;
    } else if (!f(infos.bytes[byte])) {
      return;
    }
  }
}

// Everything that decides how a text is weighed.
struct Weighing {
  CollatorPtr collator;
  SpecialChars special;
  PageInfos page;
  std::string page_name;

  template <typename F>
  void ForEach(std::string_view text, F f) const {
    ForEachChar(text, page, collator.get(), special, f);
  }
};

// A string split into the levels on which Windows weighs it: the spellings of
// its ordinary characters, for ICU (a joiner for each passed-over one); its
// variants, as one mark per primary weight (2 for a variant, 1 for any other,
// none after the last variant); its passed-over characters, each as its
// position (the primary weights before it, later positions first) and its
// weight. A short text is spelt into a buffer on the stack, a longer one on
// the heap.
class Split {
 public:
  Split(std::string_view text, const Weighing& weighing) {
    // The room the spellings need, of which ICU takes at most INT32_MAX units.
    std::size_t units = 0;
    std::size_t chars = 0;
    weighing.ForEach(text, [&](const CharInfo& c) {
      const std::size_t n =
          c.kind == Kind::kOrdinary ? c.size : (c.kind == Kind::kPassedOver ? 1 : 0);
      if (units + n > INT32_MAX) return false;
      units += n;
      ++chars;
      return true;
    });
    UChar* out = inline_.data();
    if (units > inline_.size()) {
      heap_.resize(units);
      out = heap_.data();
    }
    std::uint32_t position = 0;
    weighing.ForEach(text, [&](const CharInfo& c) {
      if (chars-- == 0) return false;
      if (c.kind == Kind::kOrdinary) {
        for (std::uint8_t u = 0; u < c.size; ++u) out[size_++] = c.spelling[u];
        if (c.variant) {
          variants_.resize(position, '\1');
          variants_.append(c.primaries, '\2');
        }
        position = position > UINT32_MAX - c.primaries ? UINT32_MAX : position + c.primaries;
      } else if (c.kind == Kind::kPassedOver) {
        // ICU passes over the joiner, which keeps the letters on either side
        // out of one contraction.
        out[size_++] = kJoiner;
        const std::uint32_t rank = UINT32_MAX - position;
        passed_ += static_cast<char>(rank >> 24);
        passed_ += static_cast<char>(rank >> 16);
        passed_ += static_cast<char>(rank >> 8);
        passed_ += static_cast<char>(rank);
        passed_ += static_cast<char>(c.weight);
      }
      return true;
    });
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
  Weighing weighing;
};

Collator::Collator(std::string_view locale_name)
    : impl_(std::make_unique<Impl>()), language_tag_(LanguageTagOf(locale_name)) {
  Weighing& w = impl_->weighing;
  w.collator = OpenCollator(IcuLocaleId(locale_name));
  w.special = BuildSpecialChars(w.collator.get());
  w.page_name = AnsiCodePageOfLocale(locale_name);
  w.page = BuildPageInfos(w.collator.get(), w.special, w.page_name,
                          WindowsRulesOf(IcuLocaleId(locale_name)));
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

const std::string& Collator::code_page() const { return impl_->weighing.page_name; }

std::string Collator::SortKey(std::string_view bytes) const {
  const Split text(bytes, impl_->weighing);
  const UCollator* collator = impl_->weighing.collator.get();
  // Keys are usually a little longer than the text; ICU says how much room a
  // longer one needs, so the first guess stays small even for a huge text.
  std::string key(std::min<std::size_t>(static_cast<std::size_t>(text.size()) * 3 + 16, 4096),
                  '\0');
  for (;;) {
    const std::int32_t capacity =
        static_cast<std::int32_t>(std::min<std::size_t>(key.size(), INT32_MAX));
    const std::int32_t length = ucol_getSortKey(
        collator, text.data(), text.size(), reinterpret_cast<std::uint8_t*>(key.data()), capacity);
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
  const Split sa(a, impl_->weighing);
  const Split sb(b, impl_->weighing);
  const UCollationResult result =
      ucol_strcoll(impl_->weighing.collator.get(), sa.data(), sa.size(), sb.data(), sb.size());
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  int order = sa.variants().compare(sb.variants());
  if (order == 0) order = sa.passed().compare(sb.passed());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace krx
