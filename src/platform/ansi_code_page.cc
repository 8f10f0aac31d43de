// Windows' table of ANSI code pages by locale, for a system that has none.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace krx {
namespace {

struct LanguagePage {
  std::string_view language;
  std::string_view page;
};

// Languages whose locales Windows gives a page other than windows-1252. A
// language written in two scripts is listed under the script its locales
// take when no script is named; the other script is a modifier or subtag.
constexpr LanguagePage kLanguagePages[] = {
    {"th", "windows-874"},  {"ja", "windows-932"},   {"zh", "windows-936"},
    {"ko", "windows-949"},  {"cs", "windows-1250"},  {"hu", "windows-1250"},
    {"pl", "windows-1250"}, {"ro", "windows-1250"},  {"sk", "windows-1250"},
    {"sl", "windows-1250"}, {"hr", "windows-1250"},  {"sq", "windows-1250"},
    {"bs", "windows-1250"}, {"tk", "windows-1250"},  {"ru", "windows-1251"},
    {"uk", "windows-1251"}, {"be", "windows-1251"},  {"bg", "windows-1251"},
    {"mk", "windows-1251"}, {"sr", "windows-1251"},  {"kk", "windows-1251"},
    {"ky", "windows-1251"}, {"tt", "windows-1251"},  {"mn", "windows-1251"},
    {"ba", "windows-1251"}, {"sah", "windows-1251"}, {"tg", "windows-1251"},
    {"el", "windows-1253"}, {"tr", "windows-1254"},  {"az", "windows-1254"},
    {"uz", "windows-1254"}, {"he", "windows-1255"},  {"ar", "windows-1256"},
    {"fa", "windows-1256"}, {"ur", "windows-1256"},  {"ug", "windows-1256"},
    {"ps", "windows-1256"}, {"prs", "windows-1256"}, {"ckb", "windows-1256"},
    {"lt", "windows-1257"}, {"lv", "windows-1257"},  {"et", "windows-1257"},
    {"vi", "windows-1258"},
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::string AnsiCodePageOfLocale(std::string_view locale_name) {
  // "sr_RS.UTF-8@latin", "zh-Hant-TW", "uz_UZ@cyrillic": the language, then
  // script and region subtags, then the code set and a modifier.
  std::string modifier;
  if (const std::size_t at = locale_name.find('@'); at != std::string_view::npos) {
    modifier = Lower(locale_name.substr(at + 1));
    locale_name = locale_name.substr(0, at);
  }
  locale_name = locale_name.substr(0, locale_name.find('.'));
  const std::string name = Lower(locale_name);
  const std::size_t end = std::min(name.find_first_of("_-"), name.size());
  const std::string_view language = std::string_view(name).substr(0, end);
  const auto has = [&](std::string_view subtag) {
    for (std::size_t pos = end; pos < name.size();) {
      const std::size_t next = std::min(name.find_first_of("_-", pos + 1), name.size());
      if (std::string_view(name).substr(pos + 1, next - pos - 1) == subtag) return true;
      pos = next;
    }
    return false;
  };

  if (language == "zh") {
    const bool traditional = has("hant") || has("tw") || has("hk") || has("mo");
    return traditional && !has("hans") ? "windows-950" : "windows-936";
  }
  const bool latin = modifier == "latin" || has("latn");
  const bool cyrillic = modifier == "cyrillic" || has("cyrl");
  if ((language == "sr" || language == "bs") && (latin || cyrillic)) {
    return latin ? "windows-1250" : "windows-1251";
  }
  if ((language == "az" || language == "uz") && cyrillic) return "windows-1251";
  for (const LanguagePage& entry : kLanguagePages) {
    if (entry.language == language) return std::string(entry.page);
  }
  return "windows-1252";
}

}  // namespace krx
