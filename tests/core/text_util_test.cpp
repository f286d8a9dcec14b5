// The one case-folding rule: ASCII letters only, never the bytes of a GBK double-byte character.
#include <gtest/gtest.h>

#include <string>

#include "core/TextUtil.h"

namespace kv {
namespace {

// GBK bytes of characters whose trail byte is an ASCII letter or "]".
const std::string kWang = "\xBE\x57";  // 網, trail "W"
const std::string kXu = "\xBE\x77";    // 緒, trail "w"
const std::string kJie = "\xBD\x59";   // 結, trail "Y"
const std::string kTong = "\xBD\x79";  // 統, trail "y"
const std::string kJin = "\xDF\x4D";   // 進, trail "M"
const std::string kShi = "\xDF\x6D";   // 適, trail "m"
const std::string kShuo = "\xD5\x66";  // 說, trail "f"
const std::string kKua = "\xD5\x46";   // 誇, trail "F"
const std::string kMei = "\x9B\x5D";   // 沒, trail "]"

TEST(TextUtil, FoldsAsciiLettersOutsideGbkCharactersOnly) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {.name = "codes", .a = "qd", .b = "QD", .equal = true},
      {.name = "ids", .a = "p01", .b = "P01", .equal = true},
      {.name = "different letters", .a = "QD", .b = "QS", .equal = false},
      {.name = "different lengths", .a = "QD", .b = "QDX", .equal = false},
      {.name = "網/緒", .a = kWang, .b = kXu, .equal = false},
      {.name = "結/統", .a = kJie, .b = kTong, .equal = false},
      {.name = "進/適", .a = kJin, .b = kShi, .equal = false},
      {.name = "說/誇", .a = kShuo, .b = kKua, .equal = false},
      {.name = "網 itself", .a = kWang, .b = kWang, .equal = true},
      {.name = "letters after a character fold",
       .a = kWang + "ab",
       .b = kWang + "AB",
       .equal = true},
      {.name = "letters before a character fold", .a = "p" + kJie, .b = "P" + kJie, .equal = true},
      {.name = "pool ids 網01/緒01", .a = kWang + "01", .b = kXu + "01", .equal = false},
      {.name = "after 說 the next letter folds", .a = kShuo + "x", .b = kShuo + "X", .equal = true},
      {.name = "a lone lead byte at the end", .a = "a\xBE", .b = "A\xBE", .equal = true},
      // Longer than one word of the hash, and every letter at a word's edge.
      {.name = "names", .a = "LOAD-127-0-0-2", .b = "load-127-0-0-2", .equal = true},
      {.name = "A and Z fold", .a = "AZaz@[`{AZ", .b = "azaz@[`{az", .equal = true},
      // One past either end of the capitals is 0x20 below one past either end of the small
      // letters, and stays as it is.
      {.name = "@ does not fold", .a = "@@@@@@@@@", .b = "`````````", .equal = false},
      {.name = "[ does not fold", .a = "[[[[[[[[[", .b = "{{{{{{{{{", .equal = false},
      {.name = "the ninth byte", .a = "12345678A", .b = "12345678b", .equal = false},
      {.name = "a zero byte at the end", .a = "QD", .b = std::string("QD\0", 3), .equal = false},
      {.name = "a character in the second word",
       .a = "abcdefgh" + kWang + "Q",
       .b = "ABCDEFGH" + kWang + "q",
       .equal = true},
      {.name = "long keys fold",
       .a = std::string(70, 'A') + kWang + "q",
       .b = std::string(70, 'a') + kWang + "Q",
       .equal = true},
      {.name = "long keys differ",
       .a = std::string(70, 'a') + "1",
       .b = std::string(70, 'a') + "2",
       .equal = false},
      {.name = "網 and W in the second word",
       .a = "abcdefgh" + kWang,
       .b = "abcdefgh" + kXu,
       .equal = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualsIgnoringAsciiCaseGbk(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoringAsciiCaseGbk(c.b, c.a), c.equal);
    EXPECT_EQ(FoldAsciiGbk(c.a) == FoldAsciiGbk(c.b), c.equal);
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal);
    EXPECT_EQ(FoldedHash(c.a) == FoldedHash(c.b), c.equal);
    EXPECT_EQ(FoldedTextEqual{}(c.a, c.b), c.equal);
    EXPECT_EQ(FoldedTextHash{}(c.a) == FoldedTextHash{}(c.b), c.equal);
  }
  EXPECT_EQ(FoldAsciiGbk("QD" + kWang + "Ab"), "qd" + kWang + "ab");
}

TEST(TextUtil, FindsAnAsciiCharacterOutsideGbkCharactersOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {.name = "plain", .text = "a]b", .found = true},
      {.name = "沒 ends in 0x5D", .text = "MAC-" + kMei, .found = false},
      {.name = "after 沒", .text = kMei + "]", .found = true},
      {.name = "none", .text = "MAC-P01", .found = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContainsAsciiCharGbk(c.text, ']'), c.found);
  }
}

}  // namespace
}  // namespace kv
