// A peer's key written in place for a lookup reads as the key the registry stores.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "model/Connection.h"

namespace kv {
namespace {

TEST(PeerKeyText, ReadsAsThePeerKey) {
  const PeerId peers[] = {
      {"127.0.0.2", 40000},
      {"192.168.100.200", 65535},
      {"", 0},
      {"10.0.0.1", -1},
      {"255.255.255.255", INT_MIN},
      {std::string(28, '9'), INT_MAX},  // the longest written in place
      {std::string(29, '9'), INT_MAX},  // one more: kept as a string
      {std::string(300, 'x'), 7},
  };
  for (const PeerId& peer : peers) {
    SCOPED_TRACE(peer.addr);
    EXPECT_EQ(PeerKeyText(peer).View(), peer.Key());
  }
}

}  // namespace
}  // namespace kv
