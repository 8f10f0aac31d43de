/*
 * Checks two ways to an argument list: cutting one command line text into pieces, and taking over
 * an argv that is already cut. The first result starts with the program path, the second leaves it
 * out. Neither yields an empty argument, even where the input holds one.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace krx {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsLikeWindowsPrograms) {
  struct Case {
    const char* label;
    std::string text;
    Args expected;  // the program path first
  };
  // Two literals need their odd spelling. "\x1f" ends its literal because a b right after it would
  // count as another hex digit. The zero byte row gives its length, 7, since a std::string built
  // without one would stop at the zero.
  const Case cases[] = {
      {"plain", "krx2csv in.krx out.csv", {"krx2csv", "in.krx", "out.csv"}},
      {"tabs and control characters separate",
       "p\ta\x01\x1f"
       "b \r\n c",
       {"p", "a", "b", "c"}},
      {"leading and trailing blanks", "   p  a   ", {"p", "a"}},
      {"quoted stretch keeps spaces", "p \"my file.krx\" out", {"p", "my file.krx", "out"}},
      {"quotes inside an argument", "p ab\"c d\"e", {"p", "abc de"}},
      {"tab separator in quotes", "p a b \"\t\"", {"p", "a", "b", "\t"}},
      {"bar in quotes", "p a b ; , \"|\"", {"p", "a", "b", ";", ",", "|"}},
      {"empty pair vanishes", "p a b \"\" x", {"p", "a", "b", "x"}},
      {"several pairs at the start", "p \"\"\"\"x", {"p", "x"}},
      {"pair then blanks then pair", "p \"\" \"\" y", {"p", "y"}},
      {"pair inside an argument is kept out", "p a\"\"b", {"p", "ab"}},
      {"unclosed quote runs to the end", "p \"a b", {"p", "a b"}},
      {"lone final quote ends counting", "p a \"", {"p", "a"}},
      {"quoted blank is an argument", "p \" \" z", {"p", " ", "z"}},
      {"bytes above 127 belong to arguments", "p \xe9t\xe9 \xff", {"p", "\xe9t\xe9", "\xff"}},
      {"zero byte ends the text", std::string("p a\0b c", 7), {"p", "a"}},
      {"empty text", "", {}},
      {"only blanks", " \t ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.label;
  }
}

TEST(CommandLineTest, SplitArgumentsDropEmptyOnes) {
  // No null pointer closes these arrays, so their end can only come from the array length.
  const char* argv[] = {"krx2csv", "in.krx", "", "out.csv", "", "|"};
  EXPECT_EQ(ArgumentsFromArgv(argv), (Args{"in.krx", "out.csv", "|"}));
  const char* only_program[] = {"krx2csv"};
  EXPECT_EQ(ArgumentsFromArgv(only_program), Args{});
}

}  // namespace
}  // namespace krx
