/*
 * Checks Timer against its start, stop and interval rules by replaying scripted steps and
 * recording the moment of each tick. The table-driven test and the handler test run on a
 * ManualScheduler whose Advance moves a ManualClock, so tick times are exact milliseconds from the
 * start of a case. The last test runs two Timers on a real asio::io_context through AsioScheduler
 * and relies on io.run returning once no countdown is pending.
 */
#include "net/Timer.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <vector>

#include "core/Clock.h"
#include "net/AsioScheduler.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"

namespace kv {
namespace {

using std::chrono::milliseconds;

// One scripted action; `ms` is read only by kInterval (the new interval) and kAdvance (how far the
// scheduler moves), and defaults to 0 for the rest.
struct Step {
  enum Op { kStart, kStop, kInterval, kAdvance } op;
  int ms = 0;
};

// A named script and the tick times it must produce, compared exactly, so both a missing tick and
// an extra one fail.
struct TimerCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> ticksAt;  // ms since the case began
};

// Example from the table: interval 100 and start at 0; at 60 the interval becomes 80, restarting
// the countdown, so ticks land at 140 and 220 before the 230 ms window ends.
TEST(TimerTest, FollowsTheStartStopAndIntervalRules) {
  const TimerCase cases[] = {
      {.name = "a stopped timer never ticks",
       .steps = {{Step::kInterval, 100}, {Step::kAdvance, 1000}},
       .ticksAt = {}},
      {.name = "interval 0 never ticks",
       .steps = {{Step::kStart}, {Step::kAdvance, 1000}},
       .ticksAt = {}},
      {.name = "a negative interval counts as 0",
       .steps = {{Step::kInterval, -5}, {Step::kStart}, {Step::kAdvance, 1000}},
       .ticksAt = {}},
      {.name = "a running timer ticks once per interval",
       .steps = {{Step::kInterval, 100}, {Step::kStart}, {Step::kAdvance, 350}},
       .ticksAt = {100, 200, 300}},
      {.name = "stop and start restart the countdown",
       .steps = {{Step::kInterval, 100},
                 {Step::kStart},
                 {Step::kAdvance, 60},
                 {Step::kStop},
                 {Step::kStart},
                 {Step::kAdvance, 150}},
       .ticksAt = {160}},
      {.name = "starting a started timer changes nothing",
       .steps = {{Step::kInterval, 100},
                 {Step::kStart},
                 {Step::kAdvance, 60},
                 {Step::kStart},
                 {Step::kAdvance, 50}},
       .ticksAt = {100}},
      {.name = "setting the same interval changes nothing",
       .steps = {{Step::kInterval, 100},
                 {Step::kStart},
                 {Step::kAdvance, 60},
                 {Step::kInterval, 100},
                 {Step::kAdvance, 50}},
       .ticksAt = {100}},
      {.name = "a new interval restarts the countdown",
       .steps = {{Step::kInterval, 100},
                 {Step::kStart},
                 {Step::kAdvance, 60},
                 {Step::kInterval, 80},
                 {Step::kAdvance, 170}},
       .ticksAt = {140, 220}},
      {.name = "an interval set while stopped applies from the start",
       .steps = {{Step::kInterval, 100},
                 {Step::kInterval, 50},
                 {Step::kAdvance, 500},
                 {Step::kStart},
                 {Step::kAdvance, 120}},
       .ticksAt = {550, 600}},
      {.name = "a started timer with interval 0 begins ticking when given one",
       .steps =
           {{Step::kStart}, {Step::kAdvance, 50}, {Step::kInterval, 100}, {Step::kAdvance, 150}},
       .ticksAt = {150}},
      {.name = "a stopped timer does not tick",
       .steps = {{Step::kInterval, 100},
                 {Step::kStart},
                 {Step::kAdvance, 150},
                 {Step::kStop},
                 {Step::kAdvance, 500}},
       .ticksAt = {100}},
  };
  // Each case gets its own clock, scheduler and Timer, so no countdown left over from one case can
  // tick in the next.
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    ManualScheduler scheduler(clock);
    const TimePoint begin = clock.Now();
    std::vector<int> ticks;
    // The handler records elapsed whole milliseconds since `begin`, the unit `ticksAt` is written
    // in.
    Timer timer(scheduler, [&] {
      ticks.push_back(
          static_cast<int>(std::chrono::duration_cast<milliseconds>(clock.Now() - begin).count()));
    });
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Step::kStart:
          timer.Start();
          break;
        case Step::kStop:
          timer.Stop();
          break;
        case Step::kInterval:
          timer.SetInterval(milliseconds(step.ms));
          break;
        case Step::kAdvance:
          // Only Advance moves time, so countdowns due inside the advanced span fire during this
          // call.
          scheduler.Advance(milliseconds(step.ms));
          break;
      }
    }
    EXPECT_EQ(ticks, c.ticksAt);
  }
}

// The handler sets a 1000 ms interval on every tick, and that change decides when the next tick is
// due, not the 10 ms interval it was started with.
TEST(TimerTest, AHandlerThatChangesTheIntervalHasTheLastWord) {
  ManualClock clock;
  ManualScheduler scheduler(clock);
  int ticks = 0;
  // The handler needs the Timer it is passed to, so it reaches it through a pointer filled in once
  // the Timer exists.
  Timer* self = nullptr;
  Timer timer(scheduler, [&] {
    ++ticks;
    self->SetInterval(milliseconds(1000));
  });
  self = &timer;
  timer.SetInterval(milliseconds(10));
  timer.Start();

  // First tick at 10 ms; the new interval restarts the countdown from there, so the next is due at
  // 1010 ms, still ahead at 999.
  scheduler.Advance(milliseconds(999));
  EXPECT_EQ(ticks, 1);  // at 10 ms; the next one is due 1000 ms later
  // 999 + 11 = 1010 ms, exactly when the second tick is due.
  scheduler.Advance(milliseconds(11));
  EXPECT_EQ(ticks, 2);
}

// Stop must cancel the countdown queued on the io_context; otherwise the cancelled Timer's handler
// would run while io.run drains the queue.
TEST(TimerTest, OnTheIoContextCancelledCountdownsNeverFire) {
  asio::io_context io;
  AsioScheduler scheduler(io);
  int cancelledTicks = 0;
  int ticks = 0;
  Timer cancelled(scheduler, [&] { ++cancelledTicks; });
  cancelled.SetInterval(milliseconds(1));
  cancelled.Start();
  cancelled.Stop();
  Timer* self = nullptr;
  Timer counting(scheduler, [&] {
    // Stopping from inside the third tick leaves nothing pending, which is what lets io.run below
    // return.
    if (++ticks == 3) self->Stop();
  });
  self = &counting;
  counting.SetInterval(milliseconds(2));
  counting.Start();

  io.run();  // returns once no countdown is pending

  // Ticks at roughly 2, 4 and 6 ms, then the self-stop; a fourth would mean Stop inside the
  // handler failed to cancel the next countdown.
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(cancelledTicks, 0);
}

}  // namespace
}  // namespace kv
