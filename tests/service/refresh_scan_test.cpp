#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "service/MessageParser.h"
#include "service/RefreshScan.h"
#include "support/FakeConnection.h"
#include "support/InProcessServer.h"
#include "support/ManualScheduler.h"
#include "support/PoolBuilder.h"

namespace kv {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

class RefreshScanTest : public ::testing::Test, public InProcessServer {
 protected:
  RefreshScanTest() { AddPool(pools, "P01", "", {{.code = "QD", .name = "Bill"}}); }

  void MakeScan(int refreshMinutes) {
    const TimePoint start = clock.Now();
    scanEnds.clear();
    scan = std::make_unique<RefreshScan>(
        registry, scheduler, refreshMinutes,
        RefreshScan::Events{
            .reselectCurrentPool = [this] { ++reselections; },
            .scanEnded =
                [this, start] {
                  ++scansEnded;
                  scanEnds.push_back(
                      std::chrono::duration_cast<milliseconds>(clock.Now() - start).count());
                }});
  }

  // A workstation that asked for QD and confirmed the connect over a TCP connection.
  std::shared_ptr<FakeConnection> Connect(const std::string& ip) {
    auto connection = std::make_shared<FakeConnection>(PeerId{ip, 50000});
    registry.AddRequests(config.Snapshot(), "PC-" + ip, ip, "AA-BB", ParseProductCodes("QD"), 6000,
                         "");
    registry.ConfirmSeat(connection, ip, "QD", "P01");
    return connection;
  }

  bool Registered(const std::string& ip) const { return registry.WorkstationList.Contains(ip); }
  const ProductRecord& Product() const { return *pools.At(0)->ProductList.ObjectAt(0); }

  // Presses the refresh button and lets the first tick of the scan run.
  void BeginScanNow() {
    scan->RefreshData();
    scheduler.Advance(RefreshScan::kRefreshDataDelay);
  }
  void NextTick() { scheduler.Advance(RefreshScan::kScanTick); }

  ManualScheduler scheduler{clock};
  std::unique_ptr<RefreshScan> scan;
  int reselections = 0;
  int scansEnded = 0;
  std::vector<long long> scanEnds;  // ms after MakeScan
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
  registry.MarkOnline(answering->Peer());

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
  EXPECT_FALSE(Product().SeatList.Contains("127.0.0.12"));
  EXPECT_TRUE(Registered("127.0.0.11"));
  EXPECT_TRUE(Product().SeatList.Contains("127.0.0.11"));
  EXPECT_EQ(scan->CurScanCount(), 0);
  EXPECT_EQ(scansEnded, 1);
  EXPECT_EQ(reselections, 1);
  // The unregistered workstation's link is closed, so that it knows it must ask again; the
  // answering one keeps its link.
  EXPECT_EQ(silent->disconnects, 1);
  EXPECT_EQ(answering->disconnects, 0);
  // The countdown to the next scan runs from the end of this one.
  EXPECT_TRUE(scan->RefreshTimer().Running());
  EXPECT_EQ(scan->RefreshTimer().Interval(), minutes(1));
  EXPECT_TRUE(scan->Timer1().Running());
}

TEST_F(RefreshScanTest, ScanEndsAtTheFirstTickWithoutProbes) {
  MakeScan(1);
  auto a = Connect("127.0.0.11");
  BeginScanNow();
  registry.MarkOnline(a->Peer());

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
  registry.AddRequests(config.Snapshot(), "PC-1", "127.0.0.21", "AA-BB", ParseProductCodes("QD"),
                       6000, "");
  ASSERT_TRUE(Product().PendingList.Contains("127.0.0.21"));

  BeginScanNow();

  EXPECT_EQ(scan->CurScanCount(), 0);
  EXPECT_EQ(scansEnded, 1);
  EXPECT_EQ(reselections, 0);  // nothing collected, so no offline clients to clear
  EXPECT_FALSE(Registered("127.0.0.21"));
  EXPECT_FALSE(Product().PendingList.Contains("127.0.0.21"));
  EXPECT_TRUE(scan->RefreshTimer().Running());
  EXPECT_TRUE(scan->Timer1().Running());
}

TEST_F(RefreshScanTest, RefreshDataDuringAScanBeginsAFreshOne) {
  MakeScan(1);
  auto answering = Connect("127.0.0.11");
  auto silent = Connect("127.0.0.12");
  BeginScanNow();
  registry.MarkOnline(answering->Peer());
  NextTick();
  NextTick();
  ASSERT_EQ(scan->CurScanCount(), 3);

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

  registry.ConnectionLost(lost->Peer());  // the connection broke; the object lives on
  NextTick();
  NextTick();

  EXPECT_EQ(lost->Probes(), 1);
  EXPECT_EQ(kept->Probes(), 3);
}

TEST_F(RefreshScanTest, ContextWhoseConnectionIsGoneIsNotProbedAndGoesAtTheEnd) {
  MakeScan(1);
  Connect("127.0.0.11");  // the connection object is freed at once

  BeginScanNow();

  EXPECT_EQ(scansEnded, 1);  // no probe was due, so the scan ended on tick 1
  EXPECT_FALSE(Registered("127.0.0.11"));
}

// When scans end, for a table of periods and presses of the refresh button: an automatic scan
// begins the period after start and after the end of the last scan; Timer1 (every 5 minutes)
// never puts it off, whatever the period; 0 means only by hand; the button begins a scan 50 ms
// after the press. A scan without connections ends on its first tick, so it ends when it
// begins; one with a silent connection runs its 12 ticks (110 s) and lets the connection go.
TEST_F(RefreshScanTest, ScansFollowTheirPeriodFromStartAndFromTheEndOfTheLast) {
  struct Case {
    const char* name;
    int refreshMinutes;
    bool silentConnection = false;
    long long pressAtMs = -1;  // the refresh button, -1: never
    minutes watched;
    std::vector<long long> endsMs;
  };
  const Case cases[] = {
      {.name = "quiet, 1 minute: a scan a minute from the start",
       .refreshMinutes = 1,
       .watched = minutes(5),
       .endsMs = {60000, 120000, 180000, 240000, 300000}},
      {.name = "6 minutes, longer than Timer1's 5",
       .refreshMinutes = 6,
       .watched = minutes(30),
       .endsMs = {360000, 720000, 1080000, 1440000, 1800000}},
      {.name = "a silent connection: 110 s of probes, then a minute from that end",
       .refreshMinutes = 1,
       .silentConnection = true,
       .watched = minutes(5),
       .endsMs = {170000, 230000, 290000}},
      {.name = "0: only by hand", .refreshMinutes = 0, .watched = minutes(30), .endsMs = {}},
      {.name = "a negative period counts as 0",
       .refreshMinutes = -3,
       .watched = minutes(30),
       .endsMs = {}},
      {.name = "0, and the button pressed",
       .refreshMinutes = 0,
       .pressAtMs = 100000,
       .watched = minutes(30),
       .endsMs = {100050}},
      {.name = "1 minute, the button pressed during the countdown",
       .refreshMinutes = 1,
       .pressAtMs = 30000,
       .watched = minutes(3),
       .endsMs = {30050, 90050, 150050}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeScan(c.refreshMinutes);
    std::shared_ptr<FakeConnection> silent;
    if (c.silentConnection) silent = Connect("127.0.0.11");
    milliseconds watched = c.watched;
    if (c.pressAtMs >= 0) {
      scheduler.Advance(milliseconds(c.pressAtMs));
      scan->RefreshData();
      watched -= milliseconds(c.pressAtMs);
    }
    scheduler.Advance(watched);

    EXPECT_EQ(scanEnds, c.endsMs);
    if (silent) {
      EXPECT_EQ(silent->Probes(), 11);
      EXPECT_EQ(silent->disconnects, 1);
      EXPECT_FALSE(Registered("127.0.0.11"));
    }
    scan.reset();
  }
}

// Timer1's own tick only starts a countdown that was stopped; one that runs keeps its time.
TEST_F(RefreshScanTest, Timer1LeavesARunningCountdownAlone) {
  MakeScan(1);
  scheduler.Advance(milliseconds(30000));
  scan->Timer1Timer();
  scheduler.Advance(milliseconds(30000));
  EXPECT_EQ(scanEnds, std::vector<long long>{60000});

  scan->RefreshTimer().Stop();  // as nothing in the service does any more
  scan->Timer1Timer();
  scheduler.Advance(milliseconds(60000));
  EXPECT_EQ(scanEnds, (std::vector<long long>{60000, 120000}));
}

}  // namespace
}  // namespace kv
