// Loading catalogs built in memory, for tests.
#pragma once

#include <memory>
#include <string>

#include "catalog/movie_list.h"
#include "platform/byte_source.h"
#include "platform/error.h"
#include "platform/locale.h"

namespace krx::fixture {

// The fallback settings with the year pinned, so two-digit years are stable.
inline const Locale& TestLocale() {
  static const Locale locale = Locale::Fallback(2026);
  return locale;
}

inline std::unique_ptr<TMovieList> LoadCatalog(const std::string& bytes,
                                               const Locale& locale = TestLocale(),
                                               bool header_only = false) {
  MemorySource source(bytes);
  auto catalog = std::make_unique<TMovieList>(locale);
  catalog->LoadFromSource(source, header_only);
  return catalog;
}

// The message of the failure that loading raises, or "loaded".
inline std::string LoadFailure(const std::string& bytes, const Locale& locale = TestLocale()) {
  try {
    LoadCatalog(bytes, locale);
  } catch (const Error& e) {
    return e.what();
  }
  return "loaded";
}

}  // namespace krx::fixture
