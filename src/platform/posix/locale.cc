// glibc: the locale setlocale set, its settings from nl_langinfo. The web
// build, whose C library has no locale data, has src/platform/web/locale.cc in
// place of this file.
#include <langinfo.h>

#include <array>
#include <chrono>
#include <clocale>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/locale.h"
#include "platform/posix/locale_names.h"
#include "platform/posix_locale_settings.h"

namespace krx {
namespace {

bool SuppliesNoSettings(int category) {
  const char* name = std::setlocale(category, nullptr);
  if (name == nullptr) return true;
  static constexpr std::array<std::string_view, 5> kNeutral = {"", "C", "POSIX", "C.UTF-8",
                                                               "C.utf8"};
  for (std::string_view neutral : kNeutral) {
    if (name == neutral) return true;
  }
  return false;
}

}  // namespace

LocaleSettings ReadLocaleSettings() {
  const char* radix = SuppliesNoSettings(LC_NUMERIC) ? "" : nl_langinfo(RADIXCHAR);
  const char* d_fmt = SuppliesNoSettings(LC_TIME) ? "" : nl_langinfo(D_FMT);
  return SettingsFromPosix(radix != nullptr ? radix : "", d_fmt != nullptr ? d_fmt : "");
}

std::string CollationLocaleName() {
  const char* collate = std::setlocale(LC_COLLATE, nullptr);
  return collate != nullptr ? collate : "";
}

int CurrentLocalYear() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) return local.tm_year + 1900;
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day{today}.year());
}

}  // namespace krx
