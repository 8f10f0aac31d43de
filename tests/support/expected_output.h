// What the program prints and writes, spelt out here rather than taken from the
// code under test.
#pragma once

#include <string_view>

namespace krx::fixture {

// The adjacent literals join into one text of five lines, each ended by CR LF, the last included,
// so output compared with it must keep its carriage returns.
inline constexpr std::string_view kBanner =
    "KRX2CSV database converter.\r\n"
    "Free software by the krx2csv developers.\r\n"
    "This program was made to easily convert Krixel Reel Index files to CSV files,\r\n"
    "but it can be used to convert any Tabulorix file.\r\n"
    "it will work only with .krx file and not with .xml files.\r\n";

// Ten lines, counting the empty one before the example, all ended by CR LF. The escaped quotes
// belong to the text itself.
inline constexpr std::string_view kUsage =
    "Please specify input and output filename.\r\n"
    "You can also specify a separator character and which character to use\r\n"
    "to replace it (if none is specified, \";\" will be used and \",\" will\r\n"
    "replace it in fields that contain a \";\").\r\n"
    "Linebreaks will be replaced by the third character specified.\r\n"
    "If none is specified, they will be replaced by a space.\r\n"
    "Special characters such as | / should be enclosed between double quotes.\r\n"
    "\r\n"
    "e.g.:\r\n"
    "krx2csv.exe catalog.krx catalog.csv ; , \"|\"\r\n";

}  // namespace krx::fixture
