/*
 * Checks CheckHintText against a table of texts, each paired with the single HintProblem it must
 * report. Texts of up to 200 characters pass with kNone and longer ones give kTooLong. C0
 * controls, DEL and C1 controls give kControlCharacter, and malformed UTF-8 gives kNotUtf8.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/HintText.h"

namespace kv {
namespace {

// Concatenates text the given number of times, so a zero or negative count gives an empty string.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

TEST(HintTextTest, AtMostTwoHundredCharactersWithoutControls) {
  // text is a std::string rather than a pointer so that the NUL case, built as std::string("a\0b",
  // 3), keeps its embedded zero byte. A plain literal would end at the NUL.
  const struct {
    const char* name;
    std::string text;
    HintProblem problem;
  } cases[] = {
      {.name = "empty", .text = "", .problem = HintProblem::kNone},
      {.name = "200 ASCII", .text = Repeated("x", 200), .problem = HintProblem::kNone},
      {.name = "201 ASCII", .text = Repeated("x", 201), .problem = HintProblem::kTooLong},
      // Characters, not bytes: 200 Chinese characters are 600 bytes.
      {.name = "200 Chinese", .text = Repeated("字", 200), .problem = HintProblem::kNone},
      {.name = "201 Chinese", .text = Repeated("字", 201), .problem = HintProblem::kTooLong},
      {.name = "four-byte characters", .text = Repeated("😀", 200), .problem = HintProblem::kNone},
      {.name = "NUL", .text = std::string("a\0b", 3), .problem = HintProblem::kControlCharacter},
      {.name = "line break", .text = "a\r\nb", .problem = HintProblem::kControlCharacter},
      {.name = "tab", .text = "a\tb", .problem = HintProblem::kControlCharacter},
      {.name = "field separator", .text = "a\001b", .problem = HintProblem::kControlCharacter},
      {.name = "DEL", .text = "a\x7f", .problem = HintProblem::kControlCharacter},
      {.name = "C1 control", .text = "a\xc2\x85", .problem = HintProblem::kControlCharacter},
      {.name = "cut sequence", .text = "\xe5\xad", .problem = HintProblem::kNotUtf8},
      {.name = "overlong slash", .text = "\xc0\xaf", .problem = HintProblem::kNotUtf8},
      {.name = "surrogate", .text = "\xed\xa0\x80", .problem = HintProblem::kNotUtf8},
      {.name = "GBK bytes", .text = "\xd7\xd6", .problem = HintProblem::kNotUtf8},
  };
  // The length rows sit on either side of 200 in one-, three- and four-byte characters. A check
  // that counted bytes would therefore wrongly refuse the 200-character Chinese and four-byte
  // rows.
  for (const auto& c : cases) {
    // Puts the case name into every failure message, because each failure in the loop is otherwise
    // reported from the same line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckHintText(c.text), c.problem);
  }
}

}  // namespace
}  // namespace kv
