// The service on its own thread, as the front ends (the window, kvserverd) drive it. One
// io_context run by one thread holds the inventory, the registry, the listeners, the timers and
// the control channel; every request below is posted to that thread, and everything the front
// end hears arrives through ServiceObserver, called on the service thread with immutable data
// (an observer that is a window forwards it to its own thread by a queued call).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Status.h"
#include "net/PageView.h"

namespace kv {

struct ServiceOptions {
  std::filesystem::path home;                    // program folder; cfg/cfg.ini lives below it
  std::optional<std::filesystem::path> poolFile; // default: home/cfg/pools.json
  // The pause between the ticks of a running refresh scan. Only end-to-end tests shorten it.
  std::chrono::milliseconds scanTick{10000};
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
  // A front end without pages (kvserverd) says so, and no page view is ever built for it.
  virtual bool WantsPages() const { return true; }
};

class ServiceHost {
 public:
  explicit ServiceHost(ServiceOptions options);
  ~ServiceHost();  // stops the thread
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // Reads the server parameters and loads the pools (nothing runs yet). An unreadable or bad
  // pool file is an error naming the file and the pool.
  Status Load();
  const ServerSettings& Settings() const;
  std::vector<PoolSummary> Pools() const;  // fixed after Load
  bool NoPoolFile() const;                 // Load found no pool file: the inventory is empty
  // What Load noticed without failing (a pool skipped for a duplicate id, ...), UTF-8.
  std::vector<std::string> LoadWarnings() const;

  void SetObserver(ServiceObserver* observer);  // before Open

  // The first showing: opens UDP, then (only if that worked) TCP, starts the timers, the
  // control channel and the service thread. Returns the error message of the first listener
  // that failed ("UDP端口冲突,请重置UDP端口" / "Tcp端口冲突,请重置TCP端口"), also notified.
  Status Open();

  // Requests, posted to the service thread.
  void SelectPool(int index);  // CurLockIndex; a PageChanged follows
  void RefreshData();          // the refresh button
  void StartListening();       // the start button: bind to the current local address
  void StopListening();        // the stop button
  // The server hint of the pool page's send button: `gbkText` (already trimmed) to the
  // workstations of pool `gbkPoolId`. Returns when it has been sent: how many workstations it
  // reached, nullopt when there is no such pool.
  std::optional<int> SendServerHint(const std::string& gbkPoolId, const std::string& gbkText);
  // The same from a request text "{" text \001 pool id "}" (the window's old form).
  void ServerHint(const std::string& gbkRequest);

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
