/*
 * Pins down IniFile through table-driven cases. Parse followed by Serialise must give back the
 * input bytes. Find and SectionEntries match names in any letter case and use only the first
 * section and key of a name. ReadInteger accepts decimal and 0x hexadecimal within int range and
 * gives 0 otherwise. Write edits in place or appends, EraseSection drops every section of a name,
 * and CanWrite refuses texts that would not parse back the same. Each test parses its own literal,
 * so the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IniFile.h"

namespace kv {
namespace {

// The documents cover CRLF, LF, mixed and lone CR line ends, a missing final line end, a
// byte-order mark, comments, blank lines, padded brackets and a line that is neither key nor
// section. The round trip may normalise none of these.
TEST(IniFile, SerialisesAnUnchangedDocumentByteForByte) {
  const std::string documents[] = {
      "",
      "[A]\r\nk=v\r\n",
      "[A]\nk=v\n",
      "[A]\r\nk=v\nmixed=1\r\n",
      "[A]\r\nk=v",                  // no end on the last line
      "\xEF\xBB\xBF[A]\r\nk=v\r\n",  // byte-order mark
      "; comment\r\n\r\n  [ A ]  \r\n k = v \r\ngarbage line\r\n\r\n",
      "\n\n\r\n",
      "lone\rcarriage=return\r\n",
  };
  for (const std::string& bytes : documents) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(IniFile::Parse(bytes).Serialise(), bytes);
  }
}

TEST(IniFile, FindsNamesWithoutCaseAndTheFirstOccurrence) {
  // The last two sections differ only in a trail byte that is 'A' in one and 'a' in the other. The
  // cases below expect them to stay distinct, so case folding must leave bytes inside a two-byte
  // character alone.
  const IniFile file = IniFile::Parse(
      "top=before any section\r\n"
      "[ServerParameter]\r\n"
      "TCPPort = 6001 \r\n"
      "tcpport=7000\r\n"
      "; UdpPort=1\r\n"
      "Text =  inner  spaces kept \t\r\n"
      "Mac=AA=BB=CC\r\n"
      "noequals\r\n"
      "[serverparameter]\r\n"
      "Other=second section\r\n"
      "[\x81\x41]\r\n"  // a GBK character whose trail byte is "A"
      "k=upper\r\n"
      "[\x81\x61]\r\n"
      "k=lower\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: missing
  };
  // Outer blanks of names and values are dropped but inner ones kept, and only the first '='
  // splits key from value. Commented lines and lines without '=' are no keys. The repeated TCPPort
  // gives its first value, and a key in the second [serverparameter] is not found. A key above
  // every section cannot be reached through an empty section name.
  const Case cases[] = {
      {.section = "ServerParameter", .key = "TcpPort", .expected = "6001"},
      {.section = " SERVERPARAMETER ", .key = " tcpPORT", .expected = "6001"},
      {.section = "ServerParameter", .key = "Text", .expected = "inner  spaces kept"},
      {.section = "ServerParameter", .key = "Mac", .expected = "AA=BB=CC"},
      {.section = "ServerParameter", .key = "UdpPort", .expected = nullptr},
      {.section = "ServerParameter", .key = "; UdpPort", .expected = nullptr},
      {.section = "ServerParameter", .key = "noequals", .expected = nullptr},
      {.section = "ServerParameter", .key = "Other", .expected = nullptr},
      {.section = "", .key = "top", .expected = nullptr},
      {.section = "\x81\x41", .key = "K", .expected = "upper"},
      {.section = "\x81\x61", .key = "k", .expected = "lower"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // Find reports a missing key as nullptr, which is distinct from an empty value, so the
    // ASSERT_NE below guards the dereference.
    const std::string* value = file.Find(c.section, c.key);
    if (c.expected == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.expected);
    }
  }
}

TEST(IniFile, ListsTheKeysOfTheFirstSectionInFileOrderOnce) {
  // Only the first [MAC-1] counts. The commented MAC_9, the repeated mac_3 and the second
  // section's MAC_7 are left out, and MAC_3 keeps its first value and its first place.
  const IniFile file = IniFile::Parse(
      "[MAC-1]\nMAC_3=c\n; MAC_9=comment\nMAC_1=a\nmac_3=repeated\n\n"
      "[Other]\nx=y\n[mac-1]\nMAC_7=second section\n");
  const std::vector<IniFile::Entry> expected = {{"MAC_3", "c"}, {"MAC_1", "a"}};
  EXPECT_EQ(file.SectionEntries("Mac-1"), expected);
  EXPECT_TRUE(file.SectionEntries("MAC-2").empty());
}

// An optional sign, an optional 0x or 0X prefix and outer blanks are accepted. Trailing junk, a
// fraction, an empty or prefix-only text, an inner blank or a value outside int range reads as 0,
// and so does a missing key. For example, 2147483647 reads as itself, but 2147483648 gives 0
// rather than wrapping to a negative number.
TEST(IniFile, ReadsIntegersAsThePlatformDoes) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {.text = "6000", .expected = 6000},
      {.text = "0x1F", .expected = 31},
      {.text = "0X1f", .expected = 31},
      {.text = "-5", .expected = -5},
      {.text = "+7", .expected = 7},
      {.text = "-0x10", .expected = -16},
      {.text = "  42  ", .expected = 42},
      {.text = "12abc", .expected = 0},
      {.text = "1.5", .expected = 0},
      {.text = "", .expected = 0},
      {.text = "0x", .expected = 0},
      {.text = "-", .expected = 0},
      {.text = "1 2", .expected = 0},
      {.text = "0x7FFFFFFF", .expected = 2147483647},
      {.text = "2147483647", .expected = 2147483647},
      {.text = "-2147483648", .expected = -2147483647 - 1},
      {.text = "2147483648", .expected = 0},
      {.text = "99999999999999999999", .expected = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The key is written as "k" but looked up as "K", so every row also exercises case-insensitive
    // lookup.
    const IniFile file = IniFile::Parse(std::string("[S]\nk=") + c.text + "\n");
    EXPECT_EQ(file.ReadInteger("S", "K"), c.expected);
  }
  EXPECT_EQ(IniFile::Parse("[S]\n").ReadInteger("S", "missing"), 0);
}

// Replacing a key keeps its spelling and swaps only the text after '=', and an inline comment goes
// with the old value. Only the first matching key changes. A new key goes after the section's last
// key line, ahead of trailing blank and comment lines. A missing section is appended after a blank
// line in the file's own line end, or CRLF when the file is empty.
TEST(IniFile, WritesInPlaceAfterTheLastKeyOrAsANewSection) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  const Case cases[] = {
      {.name = "replace keeps the key's spelling and the other bytes",
       .before = "; c\r\n[ServerParameter]\r\nTcpPort = 1 ; old\r\ntcpport=2\r\n",
       .section = "SERVERPARAMETER",
       .key = "TCPPort",
       .value = "6000",
       .after = "; c\r\n[ServerParameter]\r\nTcpPort =6000\r\ntcpport=2\r\n"},
      {.name = "new key goes after the section's last key, before its blank lines",
       .before = "[A]\nx=1\n; note\ny=2\n\n; about B\n[B]\nz=3\n",
       .section = "a",
       .key = "New",
       .value = "v",
       .after = "[A]\nx=1\n; note\ny=2\nNew=v\n\n; about B\n[B]\nz=3\n"},
      {.name = "new key in an empty section",
       .before = "[A]\r\n[B]\r\n",
       .section = "A",
       .key = "k",
       .value = "v",
       .after = "[A]\r\nk=v\r\n[B]\r\n"},
      {.name = "new section at the end after a blank line, in the file's line end",
       .before = "[A]\nx=1",
       .section = "ServerIP",
       .key = "Address",
       .value = "10.0.0.1",
       .after = "[A]\nx=1\n\n[ServerIP]\nAddress=10.0.0.1\n"},
      {.name = "new document uses CRLF",
       .before = "",
       .section = "ServerPassword",
       .key = "01",
       .value = "",
       .after = "[ServerPassword]\r\n01=\r\n"},
      {.name = "byte-order mark stays in front",
       .before = "\xEF\xBB\xBF[A]\r\n",
       .section = "A",
       .key = "k",
       .value = "v",
       .after = "\xEF\xBB\xBF[A]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile file = IniFile::Parse(c.before);
    file.Write(c.section, c.key, c.value);
    EXPECT_EQ(file.Serialise(), c.after);
    // Reading back with the case's own spelling of section and key shows that what Write put down
    // parses to the same value, including an empty one.
    EXPECT_EQ(file.ReadString(c.section, c.key), c.value);
  }
}

// Every section named MAC-1 in any letter case goes, together with its keys, comments and blank
// lines up to the next header. The comment above the first section and the other sections stay.
TEST(IniFile, ErasesEverySectionOfTheNameWithItsLines) {
  IniFile file = IniFile::Parse(
      "; head\r\n[MAC-1]\r\nMAC_1=a\r\n; inside\r\n\r\n[Keep]\r\nk=v\r\n[mac-1]\r\nMAC_2=b\r\n");
  file.EraseSection("MAC-1");
  EXPECT_EQ(file.Serialise(), "; head\r\n[Keep]\r\nk=v\r\n");
  EXPECT_TRUE(file.SectionEntries("MAC-1").empty());
}

// CanWrite answers whether a section, key and value, once written, would parse back to the same
// names and value. Refused: line breaks in a value, '=' or only blanks in a key, an empty section,
// ']' in a section, and keys that would read as a comment or header. A 0x5D trail byte (the code
// of ']') inside a GBK character is accepted, but a real ']' after it is not.
TEST(IniFile, RefusesTextsThatWouldNotReadBack) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    bool writable;
  };
  const Case cases[] = {
      {.section = "S", .key = "k", .value = "v = w", .writable = true},
      {.section = "S", .key = "k", .value = "", .writable = true},
      {.section = "S", .key = "k", .value = "two\nlines", .writable = false},
      {.section = "S", .key = "k", .value = "cr\r", .writable = false},
      {.section = "S", .key = "a=b", .value = "v", .writable = false},
      {.section = "S", .key = " ", .value = "v", .writable = false},
      {.section = "", .key = "k", .value = "v", .writable = false},
      {.section = "S]", .key = "k", .value = "v", .writable = false},
      {.section = "MAC-\x9B\x5D", .key = "k", .value = "v", .writable = true},  // 沒 ends in 0x5D
      {.section = "\x9B\x5D]", .key = "k", .value = "v", .writable = false},
      {.section = "S", .key = " ;k", .value = "v", .writable = false},  // reads as a comment
      {.section = "S", .key = "[k]", .value = "v", .writable = false},  // reads as a section
      {.section = "S", .key = "k;[", .value = "v", .writable = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
    EXPECT_EQ(IniFile::CanWrite(c.section, c.key, c.value), c.writable);
  }
}

}  // namespace
}  // namespace kv
