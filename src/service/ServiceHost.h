// The service on its own thread, as the front ends (the window, kvserverd) drive it. One
// io_context run by one thread holds the inventory, the registry, the listeners, the timers and
// the control channel; every request below is posted to that thread, and everything the front
// end hears arrives through ServiceObserver, called on the service thread with immutable data
// (an observer that is a window forwards it to its own thread by a queued call).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ServiceCounters.h"
#include "core/Status.h"
#include "net/ControlProtocol.h"
#include "service/PageView.h"
#include "service/ServiceTypes.h"

namespace kv {

class WebSettingsEdit;

class ServiceHost {
 public:
  explicit ServiceHost(ServiceOptions options);
  ~ServiceHost();  // stops the thread
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // Reads the server parameters and loads the pools (nothing runs yet). Errors, by code:
  // kSettingsUnreadable (cfg.ini exists but cannot be read), kBadSetting (a port in cfg.ini that
  // is no port; the message names the key and the file), kPoolFile (an unreadable or bad pool
  // file, naming the file and the pool). Removes the temporaries of interrupted settings writes.
  Status Load();
  const ServerSettings& Settings() const;
  std::vector<PoolSummary> Pools() const;  // fixed after Load
  bool NoPoolFile() const;                 // Load found no pool file: the inventory is empty
  // Load found no cfg.ini: the defaults are in force (kvserverd refuses to serve so).
  bool NoSettingsFile() const;
  // What Load noticed without failing (a pool skipped for a duplicate id, a cfg.ini that looks
  // saved as UTF-8, ...), UTF-8.
  std::vector<std::string> LoadWarnings() const;

  void SetObserver(ServiceObserver* observer);  // before Open

  // The first showing: opens UDP, then (only if that worked) TCP, starts the timers, the
  // control channel and the service thread. Returns the error message of the first listener
  // that failed ("UDP端口冲突,请重置UDP端口" / "Tcp端口冲突,请重置TCP端口"), also notified.
  Status Open();

  // Requests, posted to the service thread.
  void SelectPool(int index);  // CurLockIndex; a PageChanged follows
  void RefreshData();          // the refresh button
  void StartListening();       // the start button: listen where the first showing did
  void StopListening();        // the stop button
  // The server hint of the pool page's send button: `gbkText` (already trimmed) to the
  // workstations of pool `gbkPoolId`. Returns when it has been sent: how many workstations it
  // reached, nullopt when there is no such pool.
  std::optional<HintReach> SendServerHint(const std::string& gbkPoolId, const std::string& gbkText);
  // The administrator frees the seat of `host` (computer name or IP) on product `gbkCode` of
  // pool `gbkPoolId`: its connections holding the seat end as if lost, a request is dropped.
  // Waits; `released` (UTF-8 JSON) says what was freed. Unknown pool, product or host: kNotFound,
  // the message listing what exists.
  Status ReleaseSeat(const std::string& gbkPoolId, const std::string& gbkCode,
                     const std::string& host, Json& released);
  // Runs `work` with the editor of the pool settings and workstation notes on the service thread,
  // and waits.
  void WithSettingsEdit(const std::function<void(WebSettingsEdit&)>& work);
  // The status as `kvserverctl status --json` shows it, built on the service thread; waits.
  Json StatusValue();
  ServiceCounters Counters();
  // The web page's state for the status ("web"); called on the service thread. Set before
  // Open, cleared (nullptr) before the source goes.
  void SetWebStateSource(std::function<Json()> source);

  // The UDP port actually bound (differs from AppUdpPort when that is 0).
  int BoundUdpPort() const;
  int BoundTcpPort() const;  // 0 while not listening
  // The control socket, once Open has opened it; empty when it could not be opened (the reason
  // was notified).
  std::filesystem::path ControlSocket() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv
