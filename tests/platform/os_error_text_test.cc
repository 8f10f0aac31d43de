/*
 * Checks that blanks, controls and full stops are cut from the end of an error description in any
 * mixture, while inner ones stay.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/os_error.h"

namespace krx {
namespace {

TEST(OsErrorTest, DescriptionsLoseTrailingBlanksControlsAndFullStops) {
  const struct {
    // A std::string, so that the "end" row can carry its closing zero byte.
    std::string text, shown;
  } cases[] = {
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {"Access is denied. . \t", "Access is denied"},
      {"No such file or directory", "No such file or directory"},
      {"v1.2 failed", "v1.2 failed"},
      {std::string("end\0", 4), "end"},
      {" .\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimmedDescription(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace krx
