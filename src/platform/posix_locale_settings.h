// The locale settings that POSIX locale items describe (posix/ and web/ read the items).
#pragma once

#include <string_view>

#include "platform/locale.h"

namespace krx {

// The settings described by a POSIX radix character and a strftime short date
// format (nl_langinfo's RADIXCHAR and D_FMT). %d, %e, %m, %y, %Y, %D and %F become
// pattern fields (%e and the "-" or "_" flag give a day or month without leading
// zero; widths and the E/O modifiers are ignored), %% and other characters
// literal text, and every other conversion is dropped. The separator
// between the first two fields, when it is a run of characters other than
// letters and digits, becomes the date separator and is written as "/" wherever
// it occurs. An empty radix or a format without day, month or year fields gives
// the corresponding fallbacks.
LocaleSettings SettingsFromPosix(std::string_view radix, std::string_view d_fmt);

// The year of today's local date (posix/ from the C library; web/ from the
// JavaScript clock, since its time_t is 32 bits wide and ends in 2038).
int CurrentLocalYear();

}  // namespace krx
