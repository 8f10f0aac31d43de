#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace krx {
namespace {

TEST(CodePageTest, ConvertsToUtf8AndCountsUndefinedBytes) {
  struct Case {
    std::string_view page;
    std::string_view bytes;
    std::string_view utf8;
    std::uint64_t replaced;
  };
  const Case cases[] = {
      {"windows-1252", "Jos\xe9 \x80 \x9f", "Jos\u00e9 \u20ac \u0178", 0},
      {"windows-1252", "\x81\x8d\x8f\x90\x9d", "\ufffd\ufffd\ufffd\ufffd\ufffd", 5},
      {"windows-1252", std::string_view("a\0b", 3), std::string_view("a\0b", 3), 0},
      {"windows-1252", "", "", 0},
      {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "\u041f\u0440\u0438\u0432\u0435\u0442", 0},
      {"shift_jis",
       "\x82\xa0"
       "a",
       "\u3042a", 0},
      {"shift_jis", "a\x82", "a\ufffd", 1},
      {"utf-8", "\xc3\xa9\xff", "\u00e9\ufffd", 1},
  };
  for (const Case& c : cases) {
    CodePage page = CodePage::Open(c.page);
    std::string out = "kept ";
    page.AppendUtf8(c.bytes, out);
    EXPECT_EQ(out, "kept " + std::string(c.utf8)) << c.page << " " << c.bytes;
    EXPECT_EQ(page.replaced(), c.replaced) << c.page << " " << c.bytes;
  }
}

// Texts longer than the converter's own buffer, with characters that take two
// UTF-16 units, come out whole.
TEST(CodePageTest, LongTextsConvertWhole) {
  struct Case {
    std::string_view page;
    std::string_view piece;
    std::string_view utf8;
  };
  for (const Case& c :
       {Case{"shift_jis", "\x82\xa0x", "\u3042x"}, Case{"utf-8", "\xf0\x9f\x8e\xac", "\U0001F3AC"},
        Case{"gb18030", "\x90\x30\x81\x30y", "\U00010000y"}}) {
    CodePage page = CodePage::Open(c.page);
    std::string text;
    std::string expected;
    for (int i = 0; i < 5001; ++i) {
      text += c.piece;
      expected += c.utf8;
    }
    std::string out;
    page.AppendUtf8(text, out);
    EXPECT_TRUE(out == expected) << c.page;
    EXPECT_EQ(page.replaced(), 0u) << c.page;
  }
}

// Around the length from which a single-byte text's room is measured, and
// across the eight-byte ASCII step, a text that is not pure ASCII converts
// whole, whichever length of UTF-8 its last character takes, and writes
// nothing beyond its room (which the sanitizer build sees).
TEST(CodePageTest, SingleByteTextsConvertWholeAroundTheMeasuredLength) {
  constexpr std::size_t kMeasured = 64 * 1024;
  struct Ending {
    char byte;
    std::string_view utf8;
  };
  const Ending endings[] = {{'z', "z"}, {'\xe9', "\u00e9"}, {'\x80', "\u20ac"}};
  CodePage page = CodePage::Open("windows-1252");
  for (std::size_t size = kMeasured - 8; size <= kMeasured + 8; ++size) {
    for (const Ending& ending : endings) {
      // A non-ASCII byte first, ASCII in between.
      std::string text = "\xe7";
      text.append(size - 2, 'a').push_back(ending.byte);
      std::string expected = "\u00e7";
      expected.append(size - 2, 'a').append(ending.utf8);
      std::string out = "kept ";
      page.AppendUtf8(text, out);
      EXPECT_TRUE(out.starts_with("kept ") && out.substr(5) == expected)
          << size << " " << ending.utf8;
    }
  }
  EXPECT_EQ(page.replaced(), 0u);
}

// Texts are looked at four words, then one word, then a byte at a time: a
// byte of 0x80 or more at any place of any length around those steps is seen.
TEST(CodePageTest, IsAsciiSeesEveryHighByteAroundEachStep) {
  for (const std::size_t step : {8, 32, 64}) {
    for (std::size_t size = step - 2; size <= step + 2; ++size) {
      const std::string plain(size, 'a');
      EXPECT_TRUE(CodePage::IsAscii(plain)) << size;
      for (std::size_t at = 0; at < size; ++at) {
        for (const char high : {'\x80', '\xe9', '\xff'}) {
          std::string text = plain;
          text[at] = high;
          EXPECT_FALSE(CodePage::IsAscii(text)) << size << " bytes, high at " << at;
        }
      }
      // Ending in a character of two bytes of UTF-8.
      EXPECT_FALSE(CodePage::IsAscii(plain + "\xc3\xa9")) << size;
    }
  }
}

TEST(CodePageTest, UnknownNameFails) {
  for (const std::string_view name : {"no-such-page", ""}) {
    try {
      CodePage::Open(name);
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown code page \"" + std::string(name) + "\"");
    }
  }
}

// Windows' table of ANSI code pages by locale, from POSIX and Windows names;
// every page it names opens.
TEST(CodePageTest, EveryLocaleHasItsAnsiCodePage) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "windows-1252"},
      {"C", "windows-1252"},
      {"C.UTF-8", "windows-1252"},
      {"POSIX", "windows-1252"},
      {"en_US.UTF-8", "windows-1252"},
      {"de_DE@euro", "windows-1252"},
      {"sv-SE", "windows-1252"},
      {"hi_IN", "windows-1252"},
      {"th_TH.UTF-8", "windows-874"},
      {"ja_JP.UTF-8", "windows-932"},
      {"ja", "windows-932"},
      {"zh_CN.GB18030", "windows-936"},
      {"zh_SG", "windows-936"},
      {"zh-Hans-HK", "windows-936"},
      {"zh_TW.UTF-8", "windows-950"},
      {"zh_HK", "windows-950"},
      {"zh-Hant", "windows-950"},
      {"ko_KR.EUC-KR", "windows-949"},
      {"pl_PL", "windows-1250"},
      {"cs-CZ", "windows-1250"},
      {"sr_RS@latin", "windows-1250"},
      {"sr-Latn-RS", "windows-1250"},
      {"ru_RU.KOI8-R", "windows-1251"},
      {"uk_UA", "windows-1251"},
      {"sr_RS", "windows-1251"},
      {"uz_UZ@cyrillic", "windows-1251"},
      {"el_GR", "windows-1253"},
      {"tr_TR.UTF-8", "windows-1254"},
      {"TR-tr", "windows-1254"},
      {"uz_UZ", "windows-1254"},
      {"he_IL", "windows-1255"},
      {"ar_EG", "windows-1256"},
      {"fa_IR", "windows-1256"},
      {"lt_LT", "windows-1257"},
      {"et_EE", "windows-1257"},
      {"vi_VN", "windows-1258"},
      {"trv_TW", "windows-1252"},  // a language only its first letters share
  };
  for (const auto& [locale, page] : cases) {
    EXPECT_EQ(AnsiCodePageOfLocale(locale), page) << locale;
    EXPECT_NO_THROW(CodePage::Open(AnsiCodePageOfLocale(locale))) << locale;
  }
}

}  // namespace
}  // namespace krx
