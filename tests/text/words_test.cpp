// Words with their English format and arguments: what kelmctl prints is the
// format filled in, in one pass, whatever the arguments hold.
#include "text/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WordsFill, PlaceholdersAreFilledInOnePass) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* filled;
  };
  const Case cases[] = {
      {"no reply within %1 ms (%2)", {"200", "COM1"}, "no reply within 200 ms (COM1)"},
      // An argument that holds a placeholder stays as it is: outside text.
      {"%1: %2", {"/dev/tty%2", "gone"}, "/dev/tty%2: gone"},
      {"%1 and %1 again", {"x"}, "x and x again"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"loss %1 %", {"2.5"}, "loss 2.5 %"},
      {"100%% of %1", {"it"}, "100% of it"},
      {"%3 has no argument", {"a"}, "%3 has no argument"},
      {"ends in %", {}, "ends in %"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Fill(c.format, c.args), c.filled) << c.format;
}

TEST(WordsEnglish, NestedWordsAndOutsideTexts) {
  const text::Words inner = TOLVANE_WORDS("test", "exception %1: %2")
                                .Arg("02")
                                .Arg(TOLVANE_WORDS("test", "illegal data address"));
  const text::Words outer = text::Joined(std::string("AO-1..AO-4"), inner);
  EXPECT_EQ(text::English(outer), "AO-1..AO-4: exception 02: illegal data address");
  EXPECT_TRUE(text::Words().empty());
  EXPECT_TRUE(text::Words("").empty());             // an empty outside text is no words
  EXPECT_FALSE(TOLVANE_WORDS("test", "").empty());  // a format, even an empty one, is
}

}  // namespace
