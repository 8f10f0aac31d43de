#include "export/xlsx_text.h"

#include <algorithm>
#include <string>

namespace krx {

namespace xlsx {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the library writes what starts `text` as "_..." : a "_" itself, or
// an escape (of its own for the control characters other than tab and line
// feed, of PrepareText for the others).
bool WrittenWithUnderscore(std::string_view text) {
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  return c == '_' || (c < 0x20 && c != '\t' && c != '\n') || text.starts_with("\xEF\xBF\xBE") ||
         text.starts_with("\xEF\xBF\xBF");
}

// Whether `text` starts with what a reader would take for an escape once
// written: "_x", four hex digits, then a "_".
bool StartsWithEscape(std::string_view text) {
  if (text.size() < 7 || text[0] != '_' || text[1] != 'x') return false;
  return std::all_of(text.begin() + 2, text.begin() + 6, IsHexDigit) &&
         WrittenWithUnderscore(text.substr(6));
}

}  // namespace

std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

CellText PrepareText(std::string_view text, std::size_t limit) {
  CellText cell;
  // Most texts need nothing: no byte that may need an escape, and no more
  // bytes than the limit, which counts no more units than bytes.
  if (text.size() <= limit &&
      text.find_first_of(std::string_view("\0_\xEF", 3)) == std::string_view::npos) {
    cell.text = text;
    return cell;
  }
  cell.text.reserve(std::min(text.size(), limit * 4));
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = std::min(SequenceLength(lead), text.size() - i);
    const std::string_view sequence = text.substr(i, length);
    // What the library is given for it, and how many units the spreadsheet counts.
    std::string_view written = sequence;
    std::size_t cost = length == 4 ? 2 : 1;  // a character past U+FFFF is two UTF-16 units
    if (lead == 0) {
      written = "_x0000_";
    } else if (sequence == "\xEF\xBF\xBE") {
      written = "_xFFFE_";
    } else if (sequence == "\xEF\xBF\xBF") {
      written = "_xFFFF_";
    } else if (lead == '_' && StartsWithEscape(text.substr(i))) {
      written = "_x005F_";
    }
    // The library counts what it is given.
    if (written.size() > length) cost = written.size();
    if (units + cost > limit) {
      cell.cut = true;
      break;
    }
    units += cost;
    cell.text.append(written);
    i += length;
  }
  return cell;
}

std::string LinkTarget(std::string_view path) {
  std::string target = "external:";
  for (const char c : path) {
    if (c == '%') {
      target += "%25";
    } else if (c == '#') {
      target += "%23";
    } else {
      target.push_back(c);
    }
  }
  return target;
}

}  // namespace xlsx

}  // namespace krx
