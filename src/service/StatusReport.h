// The server's status as one JSON value: where it listens, the refresh scans, the history and
// web page states, and every pool's page view with its workstations and their times. Served by
// the control channel (kvserverctl status --json) and published for the web page.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "core/Clock.h"
#include "net/ControlProtocol.h"
#include "service/PageView.h"
#include "service/ServiceTypes.h"

namespace kv {

using WallTime = std::chrono::system_clock::time_point;

// The steady clock's times told as wall-clock times: both clocks read at one moment.
struct TimeBase {
  TimePoint steady;
  WallTime wall;
  static TimeBase Now();
  WallTime ToWall(TimePoint t) const;
};

struct StatusFacts {
  ServerSettings settings;
  bool listening = false;
  int udpPort = 0;
  int tcpPort = 0;
  bool scanning = false;
  std::optional<TimePoint> lastScanEnd;
  std::optional<TimePoint> nextScan;  // none while scanning or when scans run only by hand
  Json history = Json::object();      // the history's state, as its owner tells it
  Json web = Json::object();          // the web page's state
  Json alerts = Json::array();        // the active alerts, as AlertWatch tells them
};

// ISO 8601 local time with offset, e.g. "2026-12-13T10:02:03+08:00".
std::string IsoLocalTime(WallTime time);

Json StatusJson(const StatusFacts& facts, const std::vector<PoolView>& pools, const TimeBase& now);

}  // namespace kv
