// The browser's and node's C library has no locale data: the settings of the
// locales people name (LC_ALL, LC_COLLATE, LC_NUMERIC, LC_TIME, LANG, as POSIX
// looks them up) come from a table of what glibc 2.36 gives them, so that a
// WebAssembly build gives a Linux build's answers.
#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/locale.h"
#include "platform/posix/locale_names.h"
#include "platform/posix_locale_settings.h"

namespace krx {
namespace {

EM_JS(int, krx_local_year, (), { return new Date().getFullYear(); });

struct KnownLocale {
  std::string_view name;  // language and territory, without code set or modifier
  std::string_view radix;
  std::string_view d_fmt;
};

// glibc's RADIXCHAR and D_FMT of each locale (localedef -f UTF-8, then
// locale decimal_point d_fmt).
constexpr KnownLocale kKnownLocales[] = {
    {"en_US", ".", "%m/%d/%Y"},       {"en_GB", ".", "%d/%m/%y"},
    {"de_DE", ",", "%d.%m.%Y"},       {"de_AT", ",", "%Y-%m-%d"},
    {"de_CH", ".", "%d.%m.%Y"},       {"fr_FR", ",", "%d/%m/%Y"},
    {"fr_CA", ",", "%Y-%m-%d"},       {"it_IT", ",", "%d/%m/%Y"},
    {"es_ES", ",", "%d/%m/%y"},       {"es_MX", ".", "%d/%m/%y"},
    {"pt_PT", ",", "%d/%m/%Y"},       {"pt_BR", ",", "%d/%m/%Y"},
    {"nl_NL", ",", "%d-%m-%y"},       {"nl_BE", ",", "%d-%m-%y"},
    {"da_DK", ",", "%d-%m-%Y"},       {"sv_SE", ",", "%Y-%m-%d"},
    {"nb_NO", ",", "%d. %b %Y"},      {"nn_NO", ",", "%d. %b %Y"},
    {"fi_FI", ",", "%d.%m.%Y"},       {"is_IS", ",", "%a %e.%b %Y"},
    {"pl_PL", ",", "%d.%m.%Y"},       {"cs_CZ", ",", "%-d.%-m.%Y"},
    {"sk_SK", ",", "%d.%m.%Y"},       {"hu_HU", ",", "%Y-%m-%d"},
    {"sl_SI", ",", "%d. %m. %Y"},     {"hr_HR", ",", "%d.%m.%Y"},
    {"ro_RO", ",", "%d.%m.%Y"},       {"ru_RU", ",", "%d.%m.%Y"},
    {"uk_UA", ",", "%d.%m.%y"},       {"bg_BG", ",", "%e.%m.%Y"},
    {"el_GR", ",", "%d/%m/%Y"},       {"tr_TR", ",", "%d-%m-%Y"},
    {"he_IL", ".", "%d/%m/%y"},       {"ar_SA", ".", "%A %e %B %Y"},
    {"lt_LT", ",", "%Y-%m-%d"},       {"lv_LV", ",", "%Y.%m.%d."},
    {"et_EE", ",", "%d.%m.%Y"},       {"vi_VN", ",", "%d/%m/%Y"},
    {"th_TH", ".", "%d/%m/%Ey"},      {"ja_JP", ".", "%Y年%m月%d日"},
    {"ko_KR", ".", "%Y년 %m월 %d일"}, {"zh_CN", ".", "%Y年%m月%d日"},
    {"zh_TW", ".", "%Y年%m月%d日"},
};

// The locale POSIX takes for a category: LC_ALL, then the category's own
// variable, then LANG.
std::string LocaleNameOf(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// The table's entry for a locale name ("de_DE.UTF-8", "sr_RS@latin"), or none
// for C, POSIX and locales the table lacks, which glibc too would leave at C.
const KnownLocale* Find(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  for (const KnownLocale& known : kKnownLocales) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

}  // namespace

LocaleSettings ReadLocaleSettings() {
  const KnownLocale* numeric = Find(LocaleNameOf("LC_NUMERIC"));
  const KnownLocale* time = Find(LocaleNameOf("LC_TIME"));
  return SettingsFromPosix(numeric != nullptr ? numeric->radix : "",
                           time != nullptr ? time->d_fmt : "");
}

std::string CollationLocaleName() {
  const std::string collate = LocaleNameOf("LC_COLLATE");
  return Find(collate) != nullptr ? collate : "C";
}

int CurrentLocalYear() { return krx_local_year(); }

}  // namespace krx
