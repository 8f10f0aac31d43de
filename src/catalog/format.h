// The catalog file's format versions and the facts each one implies.
//
// File layout:
//   offset  size  block
//   0       65    header text naming the format version
//   65      ...   catalog properties block
//   ...     ...   custom field definitions block (4.0 and 4.1)
//   ...     ...   movie records, one after another, to the end of the file
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace krx {

inline constexpr std::size_t kHeaderSize = 65;

// What a format version stores, decided once so that readers ask by name.
struct FormatFacts {
  int version = 0;
  bool has_discarded_catalog_text = false;  // 3.1, 3.3: one more string in the properties block
  bool has_media_type_and_source = false;   // from 3.3
  bool rating_in_whole_points = false;      // 3.1, 3.3: scaled to tenths on loading
  bool has_custom_fields = false;           // 4.0, 4.1
  bool has_definition_extras = false;       // 4.1: extra texts, separator slot, more options
  bool has_color_tag = false;               // 4.1

  static constexpr FormatFacts For(int version) {
    FormatFacts f;
    f.version = version;
    f.has_discarded_catalog_text = version < 35;
    f.has_media_type_and_source = version >= 33;
    f.rating_in_whole_points = version < 35;
    f.has_custom_fields = version >= 40;
    f.has_definition_extras = version >= 41;
    f.has_color_tag = version >= 41;
    return f;
  }

  // The fewest bytes a movie record takes: its integers, the checked byte,
  // a length for each text and the picture, the picture byte count, and a
  // length for each of `definitions` custom values.
  constexpr std::uint64_t MinimumRecordSize(std::uint64_t definitions) const {
    const std::uint64_t texts = has_media_type_and_source ? 22 : 20;
    return 8 * 4 + (has_color_tag ? 4 : 0) + 1 + texts * 4 + 4 +
           (has_custom_fields ? 4 * definitions : 0);
  }
};

// The header text of a format version (31, 33, 35, 40 or 41); empty for others.
std::string_view HeaderText(int version);

// The format version that the identification text names exactly, or 0.
int IdentifyFormatVersion(std::string_view identification);

}  // namespace krx
