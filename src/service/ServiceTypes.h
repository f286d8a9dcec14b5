// The types a front end (the window, kvserverd, the control channel) shares with the service:
// its start options, the server parameters in force, the pools, and the observer through which
// the service reports. Kept apart from the service host so that a tool that only reads them
// need not include the service.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "service/PageView.h"

namespace kv {

// Whom a hint reached, as distinct workstation addresses: by datagram (the workstations waiting
// for a product of the pool), over TCP (every registered connection, of every pool), and both
// together (an address reached both ways counts once).
struct HintReach {
  int byDatagram = 0;
  int byTcp = 0;
  int reached = 0;
};

struct ServiceOptions {
  std::filesystem::path home;                     // program folder; cfg/cfg.ini lives below it
  std::optional<std::filesystem::path> poolFile;  // default: home/cfg/pools.json
  // The pause between the ticks of a running refresh scan. Only end-to-end tests shorten it.
  std::chrono::milliseconds scanTick{10000};
  // A connection that sends nothing this long after it was accepted is closed. Only end-to-end
  // tests shorten it (kvserverd --first-command-timeout-ms).
  std::chrono::milliseconds firstCommandTimeout{60000};
};

// The server parameters in force, as read at start-up (after the start-up defaults).
struct ServerSettings {
  int AppUdpPort = 0;
  int AppTcpPort = 6000;
  int AppRefreshTime = 1;  // minutes
  std::string AppServerIp;
};

struct PoolSummary {
  int index = 0;
  std::string id;       // GBK
  std::string caption;  // GBK
};

// An alert fired or was resolved, for the front end: the Chinese sentence for a balloon, and how
// many alerts are active after it.
struct AlertNotice {
  std::string text;  // UTF-8
  bool resolved = false;
  int active = 0;
};

class ServiceObserver {
 public:
  virtual ~ServiceObserver() = default;
  // The page of the current pool, after a selection or a registry change.
  virtual void PageChanged(std::shared_ptr<const PoolView> page) = 0;
  // listen-start (true), listen-stop or listen-error (false).
  virtual void ListenStateChanged(bool listening) = 0;
  // A message for the administrator's "提示" box (UTF-8).
  virtual void Notify(const std::string& messageUtf8) = 0;
  // A refresh scan ended: the refresh button may be enabled again.
  virtual void ScanEnded() = 0;
  // The end of a scan asks for the current pool's panel to be selected again.
  virtual void ReselectCurrentPool() = 0;
  // An alert fired or was resolved (the window shows a balloon and the count in its status line).
  virtual void AlertChanged(const AlertNotice& /*notice*/) {}
  // A front end without pages (kvserverd) says so, and no page view is ever built for it.
  virtual bool WantsPages() const { return true; }
};

}  // namespace kv
