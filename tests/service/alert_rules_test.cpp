#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "service/AlertRules.h"
#include "support/ManualClock.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

AlertFacts OneProduct(int inUse, int nodes) {
  return AlertFacts{.products = {{.pool = "P01",
                                  .product = "QD",
                                  .seats = SeatCount{.inUse = inUse, .nodes = nodes}}},
                    .historyFailed = false,
                    .listenersDown = false};
}

// "near-full P01/QD" for each change, "resolved " before it when it was resolved.
std::vector<std::string> Names(const std::vector<AlertChange>& changes) {
  std::vector<std::string> names;
  for (const AlertChange& change : changes) {
    std::string name =
        (change.resolved ? "resolved " : "") + std::string(AlertKindName(change.key.kind));
    if (!change.key.pool.empty()) name += " " + change.key.pool + "/" + change.key.product;
    names.push_back(name);
  }
  return names;
}

class AlertRulesTest : public ::testing::Test {
 protected:
  ManualClock clock;
  AlertRules rules{clock};
};

// Which seat alerts a product's seats begin, at the default 90 %.
TEST_F(AlertRulesTest, SeatAlertsBeginAtTheirThresholds) {
  struct Case {
    const char* name;
    int inUse;
    int nodes;
    std::vector<std::string> fired;
  };
  const Case cases[] = {
      {.name = "below the percent", .inUse = 17, .nodes = 20, .fired = {}},
      {.name = "at the percent", .inUse = 18, .nodes = 20, .fired = {"near-full P01/QD"}},
      {.name = "full", .inUse = 20, .nodes = 20, .fired = {"near-full P01/QD", "full P01/QD"}},
      {.name = "over",
       .inUse = 21,
       .nodes = 20,
       .fired = {"near-full P01/QD", "full P01/QD", "over P01/QD"}},
      {.name = "no node count never alerts", .inUse = 50, .nodes = 0, .fired = {}},
      {.name = "a share rounded up: 1 of 1 is full",
       .inUse = 1,
       .nodes = 1,
       .fired = {"near-full P01/QD", "full P01/QD"}},
      {.name = "9 of 10 is 90 %", .inUse = 9, .nodes = 10, .fired = {"near-full P01/QD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock caseClock;
    AlertRules caseRules(caseClock);
    EXPECT_EQ(Names(caseRules.Evaluate(OneProduct(c.inUse, c.nodes))), c.fired);
    // Still holding: nothing fires twice.
    caseClock.Advance(1min);
    EXPECT_TRUE(caseRules.Evaluate(OneProduct(c.inUse, c.nodes)).empty());
    EXPECT_EQ(caseRules.Active().size(), c.fired.size());
  }
}

TEST_F(AlertRulesTest, ThePercentIsASetting) {
  rules.SetThresholds(75, 5);
  EXPECT_TRUE(rules.Evaluate(OneProduct(14, 20)).empty());
  EXPECT_EQ(Names(rules.Evaluate(OneProduct(15, 20))),
            std::vector<std::string>{"near-full P01/QD"});
}

// Seats going up and down at the threshold raise the alert once; it is resolved only after five
// minutes clear in a row, with the time it fired.
TEST_F(AlertRulesTest, AnAlertIsResolvedOnlyAfterFiveMinutesClear) {
  const TimePoint fired = clock.Now();
  ASSERT_EQ(Names(rules.Evaluate(OneProduct(18, 20))),
            std::vector<std::string>{"near-full P01/QD"});
  for (int flap = 0; flap < 10; ++flap) {
    clock.Advance(1min);
    EXPECT_TRUE(rules.Evaluate(OneProduct(17, 20)).empty());
    clock.Advance(1min);
    EXPECT_TRUE(rules.Evaluate(OneProduct(18, 20)).empty());
  }
  clock.Advance(1min);
  EXPECT_TRUE(rules.Evaluate(OneProduct(17, 20)).empty());
  clock.Advance(AlertRules::kClearFor - 1s);
  EXPECT_TRUE(rules.Evaluate(OneProduct(17, 20)).empty());
  ASSERT_EQ(rules.Active().size(), 1u) << "still active while clearing";
  EXPECT_EQ(rules.Active()[0].since, fired);
  clock.Advance(1s);
  const std::vector<AlertChange> changes = rules.Evaluate(OneProduct(16, 20));
  ASSERT_EQ(Names(changes), std::vector<std::string>{"resolved near-full P01/QD"});
  EXPECT_EQ(changes[0].since, fired);
  EXPECT_EQ(changes[0].seats.inUse, 16) << "the figures of the moment it was resolved";
  EXPECT_TRUE(rules.Active().empty());
  // Once resolved, it fires again when the condition begins again.
  clock.Advance(1s);
  EXPECT_EQ(Names(rules.Evaluate(OneProduct(18, 20))),
            std::vector<std::string>{"near-full P01/QD"});
}

TEST_F(AlertRulesTest, RefusalsPileUpWithinTenMinutes) {
  rules.SetThresholds(90, 3);
  const AlertFacts facts = OneProduct(0, 20);
  rules.Refused("P01", "QD");
  clock.Advance(4min);
  rules.Refused("P01", "QD");
  EXPECT_TRUE(rules.Evaluate(facts).empty()) << "two are not three";
  clock.Advance(6min);  // the first is now ten minutes old: out of the window
  rules.Refused("P01", "QD");
  EXPECT_TRUE(rules.Evaluate(facts).empty());
  clock.Advance(1min);
  rules.Refused("P01", "QD");
  rules.Refused("P01", "QS");  // another product counts apart
  const std::vector<AlertChange> changes = rules.Evaluate(facts);
  ASSERT_EQ(Names(changes), std::vector<std::string>{"refusals P01/QD"});
  EXPECT_EQ(changes[0].refusals, 3);
  // Clear once the window holds fewer than three, resolved five minutes after that.
  clock.Advance(4min);  // the oldest of the three has left the window
  EXPECT_TRUE(rules.Evaluate(facts).empty());
  clock.Advance(AlertRules::kClearFor);
  EXPECT_EQ(Names(rules.Evaluate(facts)), std::vector<std::string>{"resolved refusals P01/QD"});
}

TEST_F(AlertRulesTest, TheServersOwnAlertsFollowItsState) {
  AlertFacts facts;
  facts.historyFailed = true;
  facts.listenersDown = true;
  EXPECT_EQ(Names(rules.Evaluate(facts)),
            (std::vector<std::string>{"history-failed", "listeners-down"}));
  facts.listenersDown = false;
  clock.Advance(AlertRules::kClearFor);
  EXPECT_TRUE(rules.Evaluate(facts).empty()) << "clear from now on";
  clock.Advance(AlertRules::kClearFor);
  EXPECT_EQ(Names(rules.Evaluate(facts)), std::vector<std::string>{"resolved listeners-down"});
  ASSERT_EQ(rules.Active().size(), 1u);
  EXPECT_EQ(rules.Active()[0].key.kind, AlertKind::kHistoryFailed);
}

// A product that a reload took away leaves no alert behind, and no refusal count.
TEST_F(AlertRulesTest, AProductThatIsGoneLeavesNoAlert) {
  rules.SetThresholds(90, 1);
  rules.Refused("P01", "QD");
  ASSERT_EQ(rules.Evaluate(OneProduct(20, 20)).size(), 3u);
  EXPECT_TRUE(rules.Evaluate(AlertFacts{}).empty());
  EXPECT_TRUE(rules.Active().empty());
  EXPECT_EQ(Names(rules.Evaluate(OneProduct(0, 20))), std::vector<std::string>{})
      << "the refusal went with the product";
}

}  // namespace
}  // namespace kv
