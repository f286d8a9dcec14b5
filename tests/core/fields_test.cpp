/*
 * Tests the field readers over 1-based positions: GetNextField fills a field and moves the
 * position past the separator, NextField returns the field, RestOfText returns the text from a
 * position, and GetNextWideField does the same as GetNextField over UTF-16 text. The cases trace
 * each position after each call, including reads past the end, brace-closed groups, non-ASCII
 * bytes and a byte-for-byte comparison of the two widths.
 */
#include "core/Fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

struct Step {
  std::string field;
  int position;
};

// Reads count fields from start and records each field with the position that follows it, so a
// case can check the whole sequence of calls.
std::vector<Step> ReadFields(std::string_view text, char separator, int start, int count) {
  std::vector<Step> steps;
  int position = start;
  for (int i = 0; i < count; ++i) {
    // Seeded with "stale" to show that every call overwrites the field, even past the end.
    std::string field = "stale";
    GetNextField(text, separator, position, field);
    steps.push_back({field, position});
  }
  return steps;
}

TEST(GetNextField, SplitsAtTheSeparatorAndStepsPastIt) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Step> expected;
  };
  const Case cases[] = {
      {.name = "three fields then past the end",
       .text = "a\001b\001c",
       .expected = {{"a", 3}, {"b", 5}, {"c", 7}, {"", 8}}},
      {.name = "leading separator", .text = "\001b", .expected = {{"", 2}, {"b", 4}}},
      {.name = "no separator", .text = "whole", .expected = {{"whole", 7}}},
      {.name = "empty text", .text = "", .expected = {{"", 2}, {"", 3}}},
      {.name = "adjacent separators",
       .text = "x\001\001y",
       .expected = {{"x", 3}, {"", 4}, {"y", 6}}},
      {.name = "trailing separator", .text = "x\001", .expected = {{"x", 3}, {"", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto steps = ReadFields(c.text, '\001', 1, static_cast<int>(c.expected.size()));
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].field, c.expected[i].field) << "field " << i;
      EXPECT_EQ(steps[i].position, c.expected[i].position) << "field " << i;
    }
  }
}

TEST(GetNextField, ReadsGroupRunsWithTheClosingBrace) {
  // With '}' as the separator, each group comes back with its opening brace and without its
  // closing one.
  const std::string run = "{p\001q}{r\001s}";
  int position = 1;
  EXPECT_EQ(NextField(run, '}', position), "{p\001q");
  EXPECT_EQ(NextField(run, '}', position), "{r\001s");
  // The second '}' is the last byte, which leaves position past the end, so the third read is
  // empty.
  EXPECT_EQ(NextField(run, '}', position), "");

  const std::string group = "{p\001q";
  // Starting at 2 skips the '{' and splits the group's inner fields.
  int inner = 2;  // the opening brace is skipped
  EXPECT_EQ(NextField(group, '\001', inner), "p");
  EXPECT_EQ(NextField(group, '\001', inner), "q");
}

TEST(GetNextField, KeepsNonAsciiBytesAndOtherControlBytes) {
  const std::string text = "\xb1\xea\x02\xd7\xbc\001x";
  int position = 1;
  // Bytes at or above 0x80 and other control bytes are neither separators nor altered.
  EXPECT_EQ(NextField(text, '\001', position), "\xb1\xea\x02\xd7\xbc");
  position = 1;
  EXPECT_EQ(NextField(text, '\002', position), "\xb1\xea");
  // After splitting at the 0x02 byte, position stands just past it, and RestOfText returns the
  // remainder with its 0x01 untouched.
  EXPECT_EQ(RestOfText(text, position), "\xd7\xbc\001x");
}

TEST(RestOfText, IsEmptyPastTheEnd) {
  EXPECT_EQ(RestOfText("abc", 1), "abc");
  EXPECT_EQ(RestOfText("abc", 3), "c");
  // Position 4 is one past the last byte of "abc"; it and every later position give "".
  EXPECT_EQ(RestOfText("abc", 4), "");
  EXPECT_EQ(RestOfText("abc", 5), "");
}

TEST(GetNextWideField, SplitsWhereItsByteTwinDoes) {
  const std::string bytes = "ab\001\001c\001";
  const std::u16string wide = u"ab\001\001c\001";
  int bytePosition = 1;
  int widePosition = 1;
  for (int i = 0; i < 5; ++i) {
    std::string field;
    std::u16string wideField;
    GetNextField(bytes, '\001', bytePosition, field);
    GetNextWideField(wide, u'\001', widePosition, wideField);
    // Each byte field is widened character by character, which is exact for this ASCII text; the
    // positions must match step by step.
    EXPECT_EQ(std::u16string(field.begin(), field.end()), wideField);
    EXPECT_EQ(bytePosition, widePosition);
  }
}

}  // namespace
}  // namespace kv
