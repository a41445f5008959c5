#include "text/printable.h"

#include <string>

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(EscapeControlsTest, KeepsPrintableCharactersAndEscapesTheRest) {
  const struct {
    std::string text;
    std::string printed;
  } cases[] = {
      {"", ""},
      {"FT232R USB UART", "FT232R USB UART"},
      {"caf\xC3\xA9 \xE5\xAE\x8B \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE5\xAE\x8B \xF0\x9F\x98\x80"},
      {"a\nb\tc\rd", "a\\x0Ab\\x09c\\x0Dd"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},  // clear screen, set title
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7F", "del\\x7F"},
      {"csi\xC2\x9B"
       "31m",
       "csi\\xC2\\x9B31m"},              // C1 CSI as UTF-8
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},  // the first character after C1 is kept
      {"raw\x9B"
       "31m",
       "raw\\x9B31m"},                   // an 8-bit CSI on its own
      {"cut\xE5\xAE", "cut\\xE5\\xAE"},  // half a character
      {"\xC0\xAF", "\\xC0\\xAF"},        // an overlong '/'
      {"back\\x1B", "back\\x1B"},        // already written out: left as it is
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.printed) << c.text;
}

}  // namespace
}  // namespace text
