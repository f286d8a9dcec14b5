#include "core/Actor.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kv {
namespace {

// Who did an administrator's action, as its log line and history row name it.
TEST(Actor, NamesTheUserOrTheAddress) {
  EXPECT_EQ(Actor::Control(0).text, "ctl:root");
  EXPECT_EQ(Actor::Web("127.0.0.9").text, "web:127.0.0.9");
  EXPECT_EQ(Actor::Window().text, "window:" + UserName(::getuid()));
  // A user the system has no name for is named by number.
  EXPECT_EQ(Actor::Control(4000000000u).text, "ctl:4000000000");
}

}  // namespace
}  // namespace kv
