/*
 * Tests the text helpers of the control tool. DisplayWidth counts wide CJK and fullwidth
 * characters as two columns, a combining accent as none and each malformed byte as one.
 * PrintableText turns control characters, C1 controls, bidirectional overrides and broken UTF-8
 * into "?". TextTable aligns its columns by that display width. CsvField quotes fields and puts an
 * apostrophe before text a spreadsheet would read as a formula.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/ctl/TextTable.h"
#include "history/CsvWriter.h"

namespace kv {
namespace {

// Worked width: "设计部-01" is three wide characters (3 × 2 = 6) plus three narrow ones (3), giving
// 9, although its UTF-8 byte length is larger.
TEST(CtlText, DisplayWidthCountsWideCharactersTwice) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {.text = "", .width = 0},
      {.text = "WS-2", .width = 4},
      {.text = "设计部-01", .width = 9},
      {.text = "造价审计", .width = 8},
      {.text = "ＡＢ", .width = 4},     // fullwidth letters
      {.text = "e\u0301", .width = 1},  // e and a combining accent
      {.text = "café", .width = 4},
      {.text = "\xff"
               "a",
       .width = 2},  // a malformed byte shows as one "?"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
  }
}

TEST(CtlText, PrintableTextDefusesTerminalControls) {
  struct Case {
    const char* text;
    const char* printable;
  };
  const Case cases[] = {
      {.text = "设计部-01", .printable = "设计部-01"},
      {.text = "\x1b[31mred", .printable = "?[31mred"},
      {.text = "a\tb\nc\rd", .printable = "a?b?c?d"},
      {.text = "x\u202Eevil", .printable = "x?evil"},  // right-to-left override
      {.text = "\xc2\x9b"
               "1m",
       .printable = "?1m"},                     // the C1 control CSI
      {.text = "\xe6\xa0", .printable = "??"},  // a truncated character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PrintableText(c.text), c.printable);
  }
}

// The NAME column is 9 columns wide, the width of "设计部-01", and columns are separated by two
// spaces. So "NAME" and "WS-2" get 7 spaces of padding, but "设计部-01" gets only 2. HOURS is
// right-aligned to 5 columns, so "2.75" gains one leading space.
TEST(CtlText, TableColumnsLineUpByDisplayWidth) {
  TextTable table({"NAME", "HOURS"});
  table.AlignRight(1);
  table.AddRow({"设计部-01", "2.75"});
  table.AddRow({"WS-2", "10.00"});
  std::ostringstream out;
  // The second argument is written before every line, including the header.
  table.Print(out, "  ");
  EXPECT_EQ(out.str(),
            "  NAME       HOURS\n"
            "  设计部-01   2.75\n"
            "  WS-2       10.00\n");
}

// A comma, a quote or a newline forces quoting, and inner quotes are doubled. A leading =, +, -, @
// or tab gets an apostrophe. The apostrophe is added before quoting, so the HYPERLINK case has
// both. Only the first character counts, so "a=b" stays as it is.
TEST(CtlText, CsvFieldsQuoteAndDefuseFormulas) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {.text = "WS-2", .field = "WS-2"},
      {.text = "", .field = ""},
      {.text = "设计部", .field = "设计部"},
      {.text = "a,b", .field = "\"a,b\""},
      {.text = "say \"hi\"", .field = "\"say \"\"hi\"\"\""},
      {.text = "two\nlines", .field = "\"two\nlines\""},
      {.text = "=1+1", .field = "'=1+1"},
      {.text = "+1", .field = "'+1"},
      {.text = "-1", .field = "'-1"},
      {.text = "@SUM(A1)", .field = "'@SUM(A1)"},
      {.text = "\tx", .field = "'\tx"},
      {.text = "=HYPERLINK(\"http://x\",\"y\")",
       .field = "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {.text = "a=b", .field = "a=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CsvField(c.text), c.field);
  }
  std::ostringstream row;
  WriteCsvRow(row, {"a", "b,c", ""});
  // A row ends with CR LF, and an empty last field leaves a trailing comma.
  EXPECT_EQ(row.str(), "a,\"b,c\",\r\n");
}

}  // namespace
}  // namespace kv
