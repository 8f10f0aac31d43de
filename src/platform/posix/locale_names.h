// Where a POSIX build finds the user's locale, one file per C library: glibc
// (posix/locale.cc) or a WebAssembly build's, which has no locale data
// (web/locale.cc). posix_locale_settings.cc makes the Locale of it.
#pragma once

#include <string>

namespace krx {

// The name of the locale that orders texts ("de_DE.UTF-8", "C").
std::string CollationLocaleName();

}  // namespace krx
