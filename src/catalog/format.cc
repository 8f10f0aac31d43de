/*
 * Maps a format version to its fixed header text and back by scanning one small table, so both
 * directions stay in step. An unlisted version gives an empty text, and an unlisted text gives 0.
 */
#include "catalog/format.h"

#include <array>
#include <utility>

namespace krx {

namespace {

// In the order they are tried.
constexpr std::array<std::pair<int, std::string_view>, 5> kHeaders{{
    {41, " KRX_4.1 Krixel Reel Index 4.1.x   zorv/quillamet    tavrenmolki "},
    {40, " KRX_4.0 Krixel Reel Index 4.0.x   zorv/quillamet    tavrenmolki "},
    {35, " KRX_3.5 Krixel Reel Index 3.5.x   pelmorgatrixun    tavrenmolki "},
    {33, " KRX_3.3 Krixel Reel Index 3.3.x   pelmorgatrixun  skolvanderhim "},
    {31, " KRX_3.1 Krixel Reel Index 3.1.x   pelmorgatrixun  skolvanderhim "},
}};

// Identification compares whole texts, padding spaces included, so a row of another length stops
// the build.
static_assert([] {
  for (const auto& [version, text] : kHeaders) {
    if (text.size() != kHeaderSize) return false;
  }
  return true;
}());

}  // namespace

std::string_view HeaderText(int version) {
  for (const auto& [v, text] : kHeaders) {
    if (v == version) return text;
  }
  return {};
}

int IdentifyFormatVersion(std::string_view identification) {
  for (const auto& [version, text] : kHeaders) {
    if (identification == text) return version;
  }
  return 0;
}

}  // namespace krx
