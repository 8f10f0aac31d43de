// Every converter the library has (any of them is a --codepage name) reads
// each text on its own: what one text leaves the converter in does not change
// how the next reads.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace krx {
namespace {

// `text` in the converter `name`, its closing shift back to the first state
// left off unless `flush`.
std::string Encode(const char* name, std::u16string_view text, bool flush) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &error);
  std::string bytes(16 * text.size() + 64, '\0');
  char* to = bytes.data();
  const UChar* from = text.data();
  ucnv_fromUnicode(converter, &to, bytes.data() + bytes.size(), &from, from + text.size(), nullptr,
                   flush, &error);
  ucnv_close(converter);
  EXPECT_TRUE(U_SUCCESS(error)) << name << ": " << u_errorName(error);
  bytes.resize(static_cast<std::size_t>(to - bytes.data()));
  return bytes;
}

std::string Convert(CodePage& page, std::string_view bytes) {
  std::string utf8;
  page.AppendUtf8(bytes, utf8);
  return utf8;
}

TEST(CodePageConverterTest, EveryConverterReadsEachTextOnItsOwn) {
  const std::u16string_view shifting =
      u"\u65e5\u672c\u8a9e \ud55c\uad6d\uc5b4 \u03a9\u03bb \u0416\u0436 \u00e9 \u2713 \u4e2d\u6587";
  const std::u16string_view plain = u"Plain text 123, then more.";
  const std::int32_t count = ucnv_countAvailable();
  ASSERT_GT(count, 100);
  for (std::int32_t i = 0; i < count; ++i) {
    const char* name = ucnv_getAvailableName(i);
    const std::string shifted = Encode(name, shifting, /*flush=*/false);
    const std::string plain_bytes = Encode(name, plain, /*flush=*/true);
    CodePage fresh = CodePage::Open(name);
    const std::string alone = Convert(fresh, plain_bytes);
    CodePage page = CodePage::Open(name);
    const std::string first = Convert(page, shifted);
    EXPECT_EQ(Convert(page, plain_bytes), alone) << name;
    EXPECT_EQ(Convert(page, shifted), first) << name;
  }
  // The shifting text does shift these: in one text with the plain one, the
  // plain one reads otherwise.
  for (const char* name :
       {"x11-compound-text", "ISO-2022-JP", "ibm-930", "UTF-7", "ISO_2022,locale=ko,version=0"}) {
    CodePage page = CodePage::Open(name);
    const std::string shifted = Encode(name, shifting, /*flush=*/false);
    const std::string plain_bytes = Encode(name, plain, /*flush=*/true);
    const std::string apart = Convert(page, shifted) + Convert(page, plain_bytes);
    EXPECT_NE(Convert(page, shifted + plain_bytes), apart) << name;
  }
}

}  // namespace
}  // namespace krx
