#include "platform/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <utility>

#include "platform/error.h"

namespace krx {

namespace {

constexpr UChar kReplacement = 0xFFFD;

// Writes U+FFFD for every byte sequence the page does not define, and counts it.
void ReplaceAndCount(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to replace
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
  ++*static_cast<std::uint64_t*>(const_cast<void*>(context));
}

// Appends one code point as UTF-8.
void AppendCodePoint(UChar32 c, std::string& out) {
  char bytes[4];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), length, 4, c, error);
  if (error) {
    length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(bytes), length, kReplacement);
  }
  out.append(bytes, static_cast<std::size_t>(length));
}

// Whether ucnv_reset returns a converter of this type to its first state. The
// others (ISO-2022, HZ, compound text, UTF-7, SCSU and more) keep state that a
// reset may leave, so each text gets the converter opened afresh.
bool ResetClearsState(UConverterType type) {
  switch (type) {
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
    case UCNV_UTF8:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_US_ASCII:
    case UCNV_CESU8:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct CodePage::Converter {
  ~Converter() {
    if (handle != nullptr) ucnv_close(handle);
  }
  // Readies `handle` for the next text.
  void Restart() {
    if (!reopen) {
      ucnv_reset(handle);
      return;
    }
    // Opened again, not cloned: a clone of some (compound text) shares their
    // parts with the original.
    UErrorCode error = U_ZERO_ERROR;
    UConverter* fresh = ucnv_open(name.c_str(), &error);
    if (U_SUCCESS(error)) {
      ucnv_setToUCallBack(fresh, ReplaceAndCount, &replaced, nullptr, nullptr, &error);
    }
    if (U_FAILURE(error)) {
      if (fresh != nullptr) ucnv_close(fresh);
      throw Error("Cannot convert a text from " + name + ": " + u_errorName(error));
    }
    ucnv_close(std::exchange(handle, fresh));
  }
  UConverter* handle = nullptr;
  std::string name;
  // Whether each text gets the converter opened afresh, as its reset may keep state.
  bool reopen = false;
  std::uint64_t replaced = 0;  // the callback's count, moved into replaced_ after each text
};

void CodePage::ConverterDeleter::operator()(Converter* converter) const noexcept {
  delete converter;
}

std::span<const std::string_view> CodePage::ListedNames() { return {}; }

CodePage CodePage::Open(std::string_view name) {
  CodePage page;
  page.name_ = std::string(name);
  page.converter_.reset(new Converter());
  UErrorCode error = U_ZERO_ERROR;
  page.converter_->handle = ucnv_open(page.name_.c_str(), &error);
  // An empty name would open the library's default converter.
  if (name.empty() || U_FAILURE(error) || page.converter_->handle == nullptr) {
    throw Error("Unknown code page \"" + page.name_ + "\"");
  }
  UConverter* handle = page.converter_->handle;

  // A page of single bytes becomes a table: each byte converted on its own,
  // stopping at a byte the page does not define.
  page.single_byte_ = ucnv_getMaxCharSize(handle) == 1;
  ucnv_setToUCallBack(handle, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  for (int byte = 0; byte < 256 && page.single_byte_; ++byte) {
    const char in = static_cast<char>(byte);
    UChar units[4];
    error = U_ZERO_ERROR;
    ucnv_reset(handle);
    const std::int32_t count = ucnv_toUChars(handle, units, 4, &in, 1, &error);
    std::string utf8;
    const bool defined = !U_FAILURE(error) && count > 0;
    for (std::int32_t i = 0; defined && i < count;) {
      UChar32 c;
      U16_NEXT(units, i, count, c);
      AppendCodePoint(c, utf8);
    }
    page.EnterTableByte(byte, defined ? std::optional<std::string_view>(utf8) : std::nullopt);
  }
  page.FinishTable();
  ucnv_reset(handle);
  error = U_ZERO_ERROR;
  ucnv_setToUCallBack(handle, ReplaceAndCount, &page.converter_->replaced, nullptr, nullptr,
                      &error);
  if (U_FAILURE(error)) throw Error("Unknown code page \"" + page.name_ + "\"");
  page.converter_->name = page.name_;
  page.converter_->reopen = !page.single_byte_ && !ResetClearsState(ucnv_getType(handle));
  return page;
}

void CodePage::AppendWithConverter(std::string_view bytes, std::string& out) {
  UConverter* handle = converter_->handle;
  const char* from = bytes.data();
  const char* const end = from + bytes.size();
  UChar units[4096];
  UChar pending_lead = 0;  // a lead surrogate that ended the previous chunk
  for (;;) {
    UChar* to = units;
    if (pending_lead != 0) *to++ = std::exchange(pending_lead, 0);
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(handle, &to, units + 4096, &from, end, nullptr, /*flush=*/true, &error);
    const auto count = static_cast<std::int32_t>(to - units);
    std::int32_t i = 0;
    while (i < count) {
      if (U16_IS_LEAD(units[i]) && i + 1 == count && error == U_BUFFER_OVERFLOW_ERROR) {
        pending_lead = units[i];
        break;
      }
      UChar32 c;
      U16_NEXT(units, i, count, c);
      AppendCodePoint(c, out);
    }
    if (error == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(error)) {
      converter_->Restart();
      throw Error(std::string("Cannot convert a text from ") + name_ + ": " + u_errorName(error));
    }
    break;
  }
  converter_->Restart();
  replaced_ += std::exchange(converter_->replaced, 0);
}

}  // namespace krx
