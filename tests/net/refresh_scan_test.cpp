/*
 * Drives RefreshScan with a manual clock and scheduler against a real ClientRegistry holding one
 * pool, P01, with product QD. A workstation is registered in two steps, a request and then a
 * confirmed connect over a FakeConnection that counts the probes written to it. RefreshData begins
 * a scan, and after kRefreshDataDelay tick 1 probes every collected context. Each later kScanTick
 * probes the contexts still silent, tick 12 removes them, and the scan ends at the first tick with
 * nothing to probe. Ending restores the refresh timer and Timer1, reports scanEnded, and may ask
 * for the current pool to be reselected.
 */
#include "net/RefreshScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/ConfigStore.h"
#include "model/ClientRegistry.h"
#include "model/LockInventory.h"
#include "net/ManualScheduler.h"

namespace kv {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

class FakeConnection final : public Connection {
 public:
  explicit FakeConnection(PeerId peer) : peer_(std::move(peer)) {}
  const PeerId& Peer() const override { return peer_; }
  void Write(std::string_view gbkText) override { writes.emplace_back(gbkText); }
  // Counts only the probe text among all writes; any other write is ignored.
  int Probes() const { return static_cast<int>(std::count(writes.begin(), writes.end(), "4SERVERTEST")); }

  std::vector<std::string> writes;

 private:
  PeerId peer_;
};

class RefreshScanTest : public ::testing::Test {
 protected:
  RefreshScanTest() {
    auto pool = std::make_unique<TLockInfo>();
    pool->LockId = "P01";
    auto product = std::make_unique<TProduce>();
    product->ProceduceId = "QD";
    product->ProceduceName = "Bill";
    pool->ProductList.Append("QD", std::move(product));
    pools.LockInfoList.Append("P01", std::move(pool));
  }

  // The period in minutes becomes the refresh timer's interval; a new scan replaces any earlier
  // one.
  void MakeScan(int refreshMinutes) {
    scan = std::make_unique<RefreshScan>(
        registry, scheduler, refreshMinutes,
        RefreshScan::Events{.reselectCurrentPool = [this] { ++reselections; },
                            .scanEnded = [this] { ++scansEnded; }});
  }

  // A workstation that asked for QD and confirmed the connect over a TCP connection.
  std::shared_ptr<FakeConnection> Connect(const std::string& ip) {
    auto connection = std::make_shared<FakeConnection>(PeerId{ip, 50000});
    // The first call records a pending request for QD; the second confirms the connect to P01 and
    // attaches the connection.
    registry.AddClientInfo("PC-" + ip, ip, "AA-BB", "QD", 6000, "");
    registry.UpDateClientInfo(connection, ip, "QD", "P01");
    // Dropping the returned pointer frees the connection at once, which the test of a gone
    // connection relies on.
    return connection;
  }

  bool Registered(const std::string& ip) const { return registry.ClientInfoList.Contains(ip); }
  const TProduce& Product() const { return *pools.At(0)->ProductList.ObjectAt(0); }

  // Presses the refresh button and lets the first tick of the scan run.
  void BeginScanNow() {
    scan->RefreshData();
    // The scan's first tick runs only after kRefreshDataDelay, not at once.
    scheduler.Advance(RefreshScan::kRefreshDataDelay);
  }
  void NextTick() { scheduler.Advance(RefreshScan::kScanTick); }

  ManualClock clock;
  ManualScheduler scheduler{clock};
  ConfigStore config{std::filesystem::temp_directory_path() / "kv-refresh-scan-test-no-home"};
  LockInventory pools;
  ClientRegistry registry{pools, config, clock};
  std::unique_ptr<RefreshScan> scan;
  int reselections = 0;
  int scansEnded = 0;
};

TEST_F(RefreshScanTest, FirstTickProbesEveryCollectedContext) {
  MakeScan(1);
  auto a = Connect("127.0.0.11");
  auto b = Connect("127.0.0.12");

  BeginScanNow();

  EXPECT_EQ(scan->CurScanCount(), 1);
  EXPECT_EQ(a->Probes(), 1);
  EXPECT_EQ(b->Probes(), 1);
  EXPECT_FALSE(scan->Timer1().Started());
  EXPECT_TRUE(scan->RefreshTimer().Running());
  EXPECT_EQ(scan->RefreshTimer().Interval(), RefreshScan::kScanTick);
}

TEST_F(RefreshScanTest, AnsweringContextStaysAndSilentOneGoesAtTick12) {
  MakeScan(1);
  auto answering = Connect("127.0.0.11");
  auto silent = Connect("127.0.0.12");
  BeginScanNow();
  // Marked online after its tick-1 probe, so later ticks pass it by.
  registry.SetClientOnLine(answering->Peer());

  // Ticks 2 to 11 probe the silent context ten more times: 1 + 10 = 11 probes.
  for (int tick = 2; tick <= 11; ++tick) NextTick();
  // Tick 11: the silent context is probed for the 11th time, the scan still runs.
  EXPECT_EQ(scan->CurScanCount(), 11);
  EXPECT_EQ(silent->Probes(), 11);
  EXPECT_TRUE(Registered("127.0.0.12"));
  EXPECT_EQ(scansEnded, 0);

  NextTick();

  EXPECT_EQ(silent->Probes(), 11);  // tick 12 sends no probe
  EXPECT_EQ(answering->Probes(), 1);
  EXPECT_FALSE(Registered("127.0.0.12"));
  EXPECT_FALSE(Product().LinkedList.Contains("127.0.0.12"));
  EXPECT_TRUE(Registered("127.0.0.11"));
  EXPECT_TRUE(Product().LinkedList.Contains("127.0.0.11"));
  // Tick 12 removes the silent host from the registry and from the product's linked list, and ends
  // the scan. The refresh timer goes back to its one-minute period, stopped, and Timer1 runs
  // again.
  EXPECT_EQ(scan->CurScanCount(), 0);
  EXPECT_EQ(scansEnded, 1);
  EXPECT_EQ(reselections, 1);
  EXPECT_FALSE(scan->RefreshTimer().Started());
  EXPECT_EQ(scan->RefreshTimer().Interval(), minutes(1));
  EXPECT_TRUE(scan->Timer1().Running());
}

TEST_F(RefreshScanTest, ScanEndsAtTheFirstTickWithoutProbes) {
  MakeScan(1);
  auto a = Connect("127.0.0.11");
  BeginScanNow();
  registry.SetClientOnLine(a->Peer());

  // Tick 2 finds nothing to probe, so the scan ends there after the single tick-1 probe.
  NextTick();

  EXPECT_EQ(scan->CurScanCount(), 0);
  EXPECT_EQ(scansEnded, 1);
  EXPECT_TRUE(Registered("127.0.0.11"));
  EXPECT_EQ(a->Probes(), 1);
}

TEST_F(RefreshScanTest, ScanWithoutContextsEndsOnTick1AndClearsOrphans) {
  MakeScan(1);
  // A pending request without any confirmed connection: its record goes when the scan begins,
  // and with it the request entry.
  registry.AddClientInfo("PC-1", "127.0.0.21", "AA-BB", "QD", 6000, "");
  ASSERT_TRUE(Product().RequestList.Contains("127.0.0.21"));

  BeginScanNow();

  EXPECT_EQ(scan->CurScanCount(), 0);
  EXPECT_EQ(scansEnded, 1);
  EXPECT_EQ(reselections, 0);  // nothing collected, so no offline clients to clear
  EXPECT_FALSE(Registered("127.0.0.21"));
  EXPECT_FALSE(Product().RequestList.Contains("127.0.0.21"));
  // Ending on tick 1 still restores the timers: refresh stopped, Timer1 running.
  EXPECT_FALSE(scan->RefreshTimer().Started());
  EXPECT_TRUE(scan->Timer1().Running());
}

TEST_F(RefreshScanTest, RefreshDataDuringAScanBeginsAFreshOne) {
  MakeScan(1);
  auto answering = Connect("127.0.0.11");
  auto silent = Connect("127.0.0.12");
  BeginScanNow();
  registry.SetClientOnLine(answering->Peer());
  NextTick();
  NextTick();
  ASSERT_EQ(scan->CurScanCount(), 3);

  // A second RefreshData sets every context offline again and counts from tick 1. The answering
  // host gets its second probe and the silent one its fourth (3 + 1).
  BeginScanNow();

  EXPECT_EQ(scan->CurScanCount(), 1);
  EXPECT_EQ(answering->Probes(), 2);  // offline again in the new scan
  EXPECT_EQ(silent->Probes(), 4);
  // The new scan runs its full course from here: the silent one goes 11 ticks later.
  for (int tick = 2; tick <= 11; ++tick) NextTick();
  EXPECT_TRUE(Registered("127.0.0.12"));
  NextTick();
  EXPECT_FALSE(Registered("127.0.0.12"));
}

TEST_F(RefreshScanTest, ContextRemovedDuringTheScanIsNeverWritten) {
  MakeScan(1);
  auto kept = Connect("127.0.0.11");
  auto lost = Connect("127.0.0.12");
  BeginScanNow();
  ASSERT_EQ(lost->Probes(), 1);

  registry.LockedDisConnection(lost->Peer());  // the connection broke; the object lives on
  NextTick();
  NextTick();

  EXPECT_EQ(lost->Probes(), 1);
  // The kept host is probed on ticks 1, 2 and 3; the removed context is skipped from tick 2 on.
  EXPECT_EQ(kept->Probes(), 3);
}

TEST_F(RefreshScanTest, ContextWhoseConnectionIsGoneIsNotProbedAndGoesAtTheEnd) {
  MakeScan(1);
  Connect("127.0.0.11");  // the connection object is freed at once

  BeginScanNow();

  EXPECT_EQ(scansEnded, 1);  // no probe was due, so the scan ended on tick 1
  // With its connection gone the context is not probed, and its record is removed when the scan
  // ends.
  EXPECT_FALSE(Registered("127.0.0.11"));
}

TEST_F(RefreshScanTest, Timer1RestartsTheCountdown) {
  MakeScan(1);
  auto a = Connect("127.0.0.11");
  // Timer1 runs from the start; its first tick starts the refresh timer (1 minute).
  scheduler.Advance(minutes(5));
  ASSERT_TRUE(scan->RefreshTimer().Running());
  // Half a minute into the refresh countdown.
  scheduler.Advance(milliseconds(30000));

  // Calling Timer1Timer by hand restarts the full one-minute countdown, so the probe comes 60000
  // ms after this call, not 30000 ms.
  scan->Timer1Timer();
  scheduler.Advance(milliseconds(59999));
  EXPECT_EQ(a->Probes(), 0);
  scheduler.Advance(milliseconds(1));
  EXPECT_EQ(a->Probes(), 1);
  EXPECT_EQ(scan->CurScanCount(), 1);
}

TEST_F(RefreshScanTest, ScanBeginsByItselfOnlyWhenThePeriodFitsBetweenTimer1Ticks) {
  struct Case {
    const char* name;
    int refreshMinutes;
    bool scans;
  };
  const Case cases[] = {
      {.name = "period 0: the timer never ticks", .refreshMinutes = 0, .scans = false},
      {.name = "negative period counts as 0", .refreshMinutes = -3, .scans = false},
      {.name = "period 6: Timer1 restarts it first", .refreshMinutes = 6, .scans = false},
      {.name = "period 1: begins after Timer1's first tick", .refreshMinutes = 1, .scans = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeScan(c.refreshMinutes);
    auto a = Connect("127.0.0.11");

    // An hour gives Timer1 many ticks; only a period short enough to expire before Timer1 restarts
    // it lets a scan begin.
    scheduler.Advance(minutes(60));

    EXPECT_EQ(a->Probes() > 0, c.scans);
    // The host is dropped and the scan destroyed so the next case starts afresh; the clock,
    // scheduler and registry carry over between cases.
    registry.LockedDisConnection(a->Peer());
    scan.reset();
  }
}

}  // namespace
}  // namespace kv
