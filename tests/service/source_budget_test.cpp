#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "service/SourceBudget.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr SourceBudget::Limits kLimits{.perSecond = 10, .burst = 10, .sources = 3};

TEST(SourceBudget, ASourceBeyondItsBudgetWaitsUntilItHasRepaid) {
  SourceBudget budget(kLimits);
  const TimePoint start{};
  EXPECT_TRUE(budget.Admit("a", start));
  budget.Charge("a", 15, start);  // paid for after the fact: 5 in debt
  EXPECT_FALSE(budget.Admit("a", start + 500ms));
  EXPECT_TRUE(budget.Admit("a", start + 700ms));
  EXPECT_TRUE(budget.Admit("b", start + 700ms));  // the others pay nothing for it
}

// The table holds the sources that are busy now: one whose bucket has filled up again is
// forgotten when a new source comes (a second after the last sweep), and a full table of busy
// sources has no room for a new one.
TEST(SourceBudget, TheTableKeepsOnlySourcesStillPayingOff) {
  SourceBudget budget(kLimits);
  TimePoint now{};
  for (const char* source : {"a", "b", "c"}) budget.Charge(source, 10, now);
  EXPECT_EQ(budget.Sources(), 3u);
  EXPECT_FALSE(budget.Admit("d", now));  // full, and nothing has refilled
  now += 2s;                             // all refilled
  EXPECT_TRUE(budget.Admit("d", now));
  EXPECT_EQ(budget.Sources(), 1u);      // a, b and c forgotten; d kept
  budget.Charge("e", 30, now + 100ms);  // three seconds to repay
  EXPECT_EQ(budget.Sources(), 2u);      // no sweep within a second of the last
  budget.Charge("f", 10, now + 1500ms);
  EXPECT_EQ(budget.Sources(), 2u);  // d was full again and went; e still pays off
}

// A forgotten source's place is taken by the next new one; the forgotten source, back again,
// gets a full bucket of its own, and no source pays for another.
TEST(SourceBudget, ASourceBackAfterBeingForgottenStartsAfreshBesideTheOthers) {
  SourceBudget budget(kLimits);
  TimePoint now{};
  budget.Charge("a", 10, now);
  budget.Charge("b", 40, now);  // three seconds to repay
  now += 2s;
  EXPECT_TRUE(budget.Admit("c", now));  // a is forgotten, b is not
  EXPECT_TRUE(budget.Admit("a", now));
  EXPECT_EQ(budget.Sources(), 3u);
  budget.Charge("a", 10, now);
  EXPECT_FALSE(budget.Admit("a", now));
  EXPECT_FALSE(budget.Admit("b", now + 500ms));  // still repaying
  EXPECT_TRUE(budget.Admit("c", now));
  EXPECT_TRUE(budget.Admit("b", now + 2s));
}

}  // namespace
}  // namespace kv
