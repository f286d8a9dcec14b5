// MAC allow-list entries compare as addresses; an entry that is no address compares as text.
#include <gtest/gtest.h>

#include <string>

#include "core/MacAddress.h"

namespace kv {
namespace {

// ParseMacAddress takes exactly twelve hexadecimal digits in either letter case, run together or
// as six pairs separated by ':' or '-' in any mix. Pairs must be exactly two digits, so
// "2:00:00:00:00:0a0" fails even though it holds twelve digits. Other separators, a bad digit, a
// short text, a trailing separator or a leading blank give nullopt.
TEST(MacAddress, ParsesSixHexadecimalPairs) {
  const MacAddress address = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
  struct Case {
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {.text = "02:00:00:00:00:0a", .parses = true},
      {.text = "02-00-00-00-00-0A", .parses = true},
      {.text = "02-00:00-00:00-0a", .parses = true},
      {.text = "02000000000A", .parses = true},
      {.text = "", .parses = false},
      {.text = "AA-BB", .parses = false},
      {.text = "02:00:00:00:00:0g", .parses = false},
      {.text = "02.00.00.00.00.0a", .parses = false},
      {.text = "02:00:00:00:00:0", .parses = false},
      {.text = "02:00:00:00:00:0a:", .parses = false},
      {.text = " 02:00:00:00:00:0a", .parses = false},
      {.text = "2:00:00:00:00:0a0", .parses = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every accepted spelling must yield the same six bytes, 02 00 00 00 00 0A.
    EXPECT_EQ(ParseMacAddress(c.text), c.parses ? std::optional(address) : std::nullopt);
  }
}

// MacText writes upper-case pairs joined by dashes, and its output must parse back to the same
// address.
TEST(MacAddress, IsWrittenInUpperCaseWithDashes) {
  struct Case {
    const char* typed;
    const char* written;
  };
  const Case cases[] = {
      {.typed = "02:00:00:00:00:0a", .written = "02-00-00-00-00-0A"},
      {.typed = "aabbccddeeff", .written = "AA-BB-CC-DD-EE-FF"},
      {.typed = "00-1A-2B-3C-4D-5E", .written = "00-1A-2B-3C-4D-5E"},
      {.typed = "ff:ff:ff:ff:ff:ff", .written = "FF-FF-FF-FF-FF-FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<MacAddress> address = ParseMacAddress(c.typed);
    ASSERT_TRUE(address);
    EXPECT_EQ(MacText(*address), c.written);
    EXPECT_EQ(ParseMacAddress(MacText(*address)), address);
  }
}

// An entry that parses as an address is compared by value, so separators and letter case do not
// matter. Any extra pair in the given text makes it unparseable and it is refused. An entry that
// does not parse is compared as exact text, so "AA-BB" refuses "aa-bb" while two empty texts
// match.
TEST(MacAddress, AnEntryAdmitsTheSameAddressHoweverWritten) {
  struct Case {
    const char* entry;
    const char* mac;
    bool admits;
  };
  const Case cases[] = {
      {.entry = "02:00:00:00:00:0a", .mac = "02-00-00-00-00-0A", .admits = true},
      {.entry = "02-00-00-00-00-0A", .mac = "02:00:00:00:00:0a", .admits = true},
      {.entry = "aa-bb-cc-dd-ee-ff", .mac = "AA-BB-CC-DD-EE-FF", .admits = true},
      {.entry = "AABBCCDDEEFF", .mac = "aa:bb:cc:dd:ee:ff", .admits = true},
      {.entry = "AA-BB-CC-DD-EE-FF", .mac = "AA-BB-CC-DD-EE-FE", .admits = false},
      {.entry = "AA-BB-CC-DD-EE-FF", .mac = "AA-BB-CC-DD-EE-FF-00", .admits = false},
      {.entry = "AA-BB-CC-DD-EE-FF", .mac = "", .admits = false},
      // Entries that are no address keep the exact rule: letter case matters.
      {.entry = "PC-LAB-1", .mac = "PC-LAB-1", .admits = true},
      {.entry = "PC-LAB-1", .mac = "pc-lab-1", .admits = false},
      {.entry = "AA-BB", .mac = "aa-bb", .admits = false},
      {.entry = "", .mac = "", .admits = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.mac);
    EXPECT_EQ(MacEntryAdmits(c.entry, c.mac), c.admits);
  }
}

}  // namespace
}  // namespace kv
