// Splitting "regedit"-style parameter strings into arguments by the Windows rules.
#include "platform/winui/shell-args.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {u"", {}},
      {u"  \t ", {}},
      {u"/s kpx.reg", {u"/s", u"kpx.reg"}},
      {u"/s \"C:\\dir with blanks\\kpx.reg\"", {u"/s", u"C:\\dir with blanks\\kpx.reg"}},
      {u"a\\\\b c\\", {u"a\\\\b", u"c\\"}},               // backslashes not before a quote stay
      {u"\"a\\\\\" b", {u"a\\", u"b"}},                   // 2n backslashes + quote: n, quote groups
      {u"a\\\"b", {u"a\"b"}},                             // 2n+1: n and a literal quote
      {u"\"\" x", {u"", u"x"}},                           // an empty quoted argument
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},           // "" inside quotes
      {u"ab\"c d\"e f", {u"abc de", u"f"}},               // quotes inside a word
      {u"$(touch x); `y` | z", {u"$(touch", u"x);", u"`y`", u"|", u"z"}},  // nothing is a shell
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.text), c.arguments);
}

}  // namespace
