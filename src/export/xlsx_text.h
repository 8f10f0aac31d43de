// A workbook cell's text and a link's target as the spreadsheet library takes
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace krx {

namespace xlsx {

// The bytes of the UTF-8 sequence that `lead` opens (1 for a byte that opens none).
std::size_t SequenceLength(unsigned char lead);

// The most characters a cell holds.
inline constexpr std::size_t kCellCharacters = 32767;

// `text` (UTF-8) as a cell's text for the library: cut to at most `limit`
// characters as the spreadsheet counts them (UTF-16 units), with what XML
// cannot hold and the library does not escape written in the format's
// `_xHHHH_` escape: a zero byte, U+FFFE, U+FFFF, and the "_" that opens a
// text that reads as such an escape. `cut` tells whether the text was cut.
struct CellText {
  std::string text;
  bool cut = false;
};
CellText PrepareText(std::string_view text, std::size_t limit = kCellCharacters);

// The library's target for a link to the relative or absolute file `path`:
// "%" and "#" percent-encoded (the library takes "#" for a place in a file).
std::string LinkTarget(std::string_view path);

}  // namespace xlsx

}  // namespace krx
