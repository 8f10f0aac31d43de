// The settings a POSIX locale describes, as the programs' own patterns, and
// the user's Locale: the same on every system that names its locales as POSIX
// does, whichever C library tells the names (platform/posix/locale_names.h).
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale.h"
#include "platform/posix/locale_names.h"
#include "platform/posix_locale_settings.h"

namespace krx {
namespace {

// One piece of a translated strftime format: a pattern field ("dd", "yyyy")
// or literal text.
struct FormatItem {
  bool is_field = false;
  std::string text;
};

void AddLiteral(std::vector<FormatItem>& items, std::string_view text) {
  if (text.empty()) return;
  if (!items.empty() && !items.back().is_field) {
    items.back().text += text;
  } else {
    items.push_back({false, std::string(text)});
  }
}

void AddField(std::vector<FormatItem>& items, std::string_view pattern) {
  items.push_back({true, std::string(pattern)});
}

// Splits a strftime format into fields and literal text.
std::vector<FormatItem> TranslateConversions(std::string_view format) {
  std::vector<FormatItem> items;
  std::size_t pos = 0;
  while (pos < format.size()) {
    const std::size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      AddLiteral(items, format.substr(pos));
      break;
    }
    AddLiteral(items, format.substr(pos, percent - pos));
    pos = percent + 1;
    bool unpadded = false;
    while (pos < format.size() &&
           std::string_view("_-0^#").find(format[pos]) != std::string_view::npos) {
      unpadded = unpadded || format[pos] == '-' || format[pos] == '_';
      ++pos;
    }
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') ++pos;
    if (pos < format.size() && (format[pos] == 'E' || format[pos] == 'O')) ++pos;
    if (pos >= format.size()) {
      // A format ending inside a conversion: strftime prints it as it stands.
      AddLiteral(items, format.substr(percent));
      break;
    }
    switch (format[pos]) {
      case 'd':
        AddField(items, unpadded ? "d" : "dd");
        break;
      case 'e':
        AddField(items, "d");
        break;
      case 'm':
        AddField(items, unpadded ? "m" : "mm");
        break;
      case 'y':
        AddField(items, "yy");
        break;
      case 'Y':
        AddField(items, "yyyy");
        break;
      case 'D':
        AddField(items, "mm");
        AddLiteral(items, "/");
        AddField(items, "dd");
        AddLiteral(items, "/");
        AddField(items, "yy");
        break;
      case 'F':
        AddField(items, "yyyy");
        AddLiteral(items, "-");
        AddField(items, "mm");
        AddLiteral(items, "-");
        AddField(items, "dd");
        break;
      case '%':
        AddLiteral(items, "%");
        break;
      default:
        break;  // Weekday names, times and the like have no place in a short date.
    }
    ++pos;
  }
  return items;
}

// True when `text` holds no letter or digit in any script. The text is read as
// UTF-8; bytes that do not form UTF-8 count as neither letter nor digit.
bool IsSeparatorText(std::string_view text) {
  if (text.empty()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isalnum(c)) return false;
  }
  return true;
}

// `text` as pattern literal text: runs in double quotes, double quote
// characters themselves in single quotes.
void AppendQuoted(std::string& pattern, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t quote = text.find('"', pos);
    const std::size_t end = quote == std::string_view::npos ? text.size() : quote;
    if (end > pos) {
      pattern += '"';
      pattern += text.substr(pos, end - pos);
      pattern += '"';
    }
    if (quote == std::string_view::npos) break;
    pattern += "'\"'";
    pos = quote + 1;
  }
}

// Literal text with every occurrence of `separator` written as "/".
void AppendLiteral(std::string& pattern, std::string_view text, std::string_view separator) {
  if (separator.empty()) {
    AppendQuoted(pattern, text);
    return;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t found = text.find(separator, pos);
    if (found == std::string_view::npos) {
      AppendQuoted(pattern, text.substr(pos));
      break;
    }
    AppendQuoted(pattern, text.substr(pos, found - pos));
    pattern += '/';
    pos = found + separator.size();
  }
}

}  // namespace

LocaleSettings SettingsFromPosix(std::string_view radix, std::string_view d_fmt) {
  LocaleSettings settings;
  if (!radix.empty()) settings.decimal_separator = std::string(radix);

  const std::vector<FormatItem> items = TranslateConversions(d_fmt);
  std::vector<std::size_t> fields;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_field) fields.push_back(i);
  }
  if (fields.empty()) return settings;

  std::string separator;
  if (fields.size() >= 2 && fields[1] == fields[0] + 2 &&
      IsSeparatorText(items[fields[0] + 1].text)) {
    separator = items[fields[0] + 1].text;
    settings.date_separator = separator;
  }
  std::string pattern;
  for (const FormatItem& item : items) {
    if (item.is_field) {
      pattern += item.text;
    } else {
      AppendLiteral(pattern, item.text, separator);
    }
  }
  settings.short_date_format = std::move(pattern);
  return settings;
}

Locale Locale::Fallback(int current_year) {
  return Locale{LocaleSettings{}, Collator(), current_year};
}

Locale Locale::FromEnvironment() {
  return Locale{ReadLocaleSettings(), Collator(CollationLocaleName()), CurrentLocalYear()};
}

}  // namespace krx
