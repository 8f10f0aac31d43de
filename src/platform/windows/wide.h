// Paths and messages are UTF-8 inside the programs; the system's wide calls
// take and give UTF-16. These convert at that boundary.
#pragma once

#include <string>
#include <string_view>

namespace krx {

// The UTF-16 of a UTF-8 text (a byte that is no UTF-8 becomes U+FFFD).
std::wstring Wide(std::string_view utf8);
// The UTF-8 of a UTF-16 text (a lone surrogate becomes U+FFFD).
std::string Utf8(std::wstring_view wide);

}  // namespace krx
