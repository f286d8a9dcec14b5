// A workstation's name that the single-byte TCP link damaged is shown as the same address last
// sent it in a discovery datagram, when the two agree apart from the lost characters.
#include <gtest/gtest.h>

#include <string>

#include "core/TextCodec.h"
#include "core/WireWords.h"
#include "model/Records.h"
#include "net/protocol_fixture.h"
#include "service/ComputerName.h"
#include "service/DatagramNames.h"

namespace kv::test {
namespace {

TEST(AgreesApartFromLostCharacters, OnlyQuestionMarksForCharactersAboveAscii) {
  const struct {
    const char* name;
    const char* tcp;       // UTF-8 here, GBK to the function
    const char* datagram;  // UTF-8 here, GBK to the function
    bool agrees;
  } cases[] = {
      {.name = "all Chinese lost", .tcp = "?\?\?-??", .datagram = "预算部-张工", .agrees = true},
      {.name = "some lost", .tcp = "PC-??", .datagram = "PC-张工", .agrees = true},
      {.name = "nothing lost", .tcp = "PC-1", .datagram = "PC-1", .agrees = false},
      {.name = "another name", .tcp = "?\?\?-??", .datagram = "预算部-李", .agrees = false},
      {.name = "a different ASCII letter", .tcp = "PD-??", .datagram = "PC-张工", .agrees = false},
      {.name = "a question mark for ASCII", .tcp = "P?-??", .datagram = "PC-张工", .agrees = false},
      {.name = "one character short", .tcp = "??", .datagram = "预算部", .agrees = false},
      {.name = "a real question mark", .tcp = "what??", .datagram = "what??", .agrees = false},
      {.name = "empty", .tcp = "", .datagram = "", .agrees = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AgreesApartFromLostCharacters(Utf8ToGbk(c.tcp), Utf8ToGbk(c.datagram)), c.agrees);
  }
}

TEST(DatagramNames, TheLastDatagramNameOfTheAddressRestoresTheTcpName) {
  DatagramNames names;
  const std::string lost = "?\?\?-??";
  const std::string budget = Utf8ToGbk("预算部-张工");
  const std::string other = Utf8ToGbk("测试部-王五");
  EXPECT_EQ(names.NameFor("127.0.0.2", lost), lost);  // nothing heard from it

  names.Remember("127.0.0.2", budget);
  EXPECT_EQ(names.NameFor("127.0.0.2", lost), budget);
  EXPECT_EQ(names.NameFor("127.0.0.3", lost), lost);      // another address
  EXPECT_EQ(names.NameFor("127.0.0.2", "PC-9"), "PC-9");  // another name
  names.Remember("127.0.0.2", other);                     // the last one counts
  EXPECT_EQ(names.NameFor("127.0.0.2", lost), other);
  names.Remember("127.0.0.2", "PC-2");  // now ASCII: nothing to restore
  EXPECT_EQ(names.NameFor("127.0.0.2", lost), lost);
  EXPECT_EQ(names.Size(), 0u);
}

TEST(DatagramNames, KeepsAtMostItsLimitDroppingTheOldest) {
  DatagramNames names;
  const std::string name = Utf8ToGbk("张工");
  const auto ip = [](std::size_t n) {
    return "127." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
           std::to_string(n % 256);
  };
  for (std::size_t n = 0; n < DatagramNames::kMaxEntries + 10; ++n) {
    names.Remember(ip(n), name);
    if (n % 3 == 0) names.Remember(ip(n), "PC");  // gone again, and remembered afresh below
    if (n % 3 == 0) names.Remember(ip(n), name);
  }
  EXPECT_LE(names.Size(), DatagramNames::kMaxEntries);
  EXPECT_EQ(names.NameFor(ip(0), "??"), "??");  // the oldest went first
  EXPECT_EQ(names.NameFor(ip(DatagramNames::kMaxEntries + 9), "??"), name);
}

using DatagramNamesProtocolTest = ProtocolTest;

// Through the handlers: the datagram's UTF-8 name arrives as GBK, the TCP name as the link's
// bytes; the registry keeps the restored name, the replies are the same bytes as without it.
TEST_F(DatagramNamesProtocolTest, RegisteringAfterADiscoveryKeepsTheDatagramName) {
  const struct {
    const char* name;
    const char* ip;
    const char* datagramName;  // UTF-8; empty: no datagram
    std::string tcpName;       // link bytes
    const char* shown;         // UTF-8
  } cases[] = {
      {.name = "restored",
       .ip = "127.0.0.2",
       .datagramName = "预算部-张工",
       .tcpName = "?\?\?-??",
       .shown = "预算部-张工"},
      {.name = "no datagram",
       .ip = "127.0.0.3",
       .datagramName = "",
       .tcpName = "?\?\?-??",
       .shown = "?\?\?-??"},
      {.name = "names that differ",
       .ip = "127.0.0.4",
       .datagramName = "预算部-张工",
       .tcpName = "?\?-??",
       .shown = "?\?-??"},
      {.name = "nothing lost",
       .ip = "127.0.0.5",
       .datagramName = "PC-5",
       .tcpName = "PC-5",
       .shown = "PC-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.datagramName != '\0') {
      const std::string datagram =
          Utf8ToGbk(wire::RequestText("QXKVSERVER", c.datagramName, kAllowedMac, "QD", ""));
      ASSERT_TRUE(Udp(datagram, c.ip).has_value());
    }
    const auto connection = Connect(c.ip);
    const std::string request = wire::RequestText("ConnectS", c.tcpName, kAllowedMac, "QD", "");
    EXPECT_EQ(Tcp(connection, TcpBytesToGbk("R" + request + "#")), "C1");
    const WorkstationRecord* record = registry.WorkstationList.Find(c.ip);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(GbkToUtf8(record->HostName), c.shown);
  }
}

}  // namespace
}  // namespace kv::test
