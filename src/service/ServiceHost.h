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

#include "core/Actor.h"
#include "core/ServiceCounters.h"
#include "core/Status.h"
#include "net/ControlProtocol.h"
#include "service/PageView.h"
#include "service/PoolSettingsEdit.h"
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
  // Reads what Load reads, with the same errors and warnings, touching no file: for a check of
  // the settings and the pool file before a start.
  Status Check();
  const ServerSettings& Settings() const;
  std::vector<PoolSummary> Pools() const;  // as loaded, and after each reload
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

  // Requests, posted to the service thread. `actor` names the administrator (Actor.h) in the
  // log line and the history row of each action.
  void SelectPool(int index);               // CurrentPoolIndex; a PageChanged follows
  void RefreshData(const Actor& actor);     // the refresh button
  void StartListening(const Actor& actor);  // the start button: listen where the first showing did
  void StopListening(const Actor& actor);   // the stop button
  // The server hint of the pool page's send button: `gbkText` (already trimmed) to the
  // workstations of pool `gbkPoolId`. Returns when it has been sent: how many workstations it
  // reached, nullopt when there is no such pool.
  std::optional<HintReach> SendServerHint(const std::string& gbkPoolId, const std::string& gbkText,
                                          const Actor& actor);
  // The administrator frees the seat of `host` (computer name or IP) on product `gbkCode` of
  // pool `gbkPoolId`: its connections holding the seat end as if lost, a request is dropped.
  // Waits; `released` (UTF-8 JSON) says what was freed. Unknown pool, product or host: kNotFound,
  // the message listing what exists.
  Status ReleaseSeat(const std::string& gbkPoolId, const std::string& gbkCode,
                     const std::string& host, const Actor& actor, Json& released);
  // Every pool's password (whether one is set), MAC allow-list and caption; waits.
  std::vector<PoolSettings> ReadPoolSettings();
  // Changes a pool's password, MAC allow-list or caption (PoolSettingsEdit.h) and logs it with
  // `actor`; waits. `after`: the pool's settings after the change; `done`: what was stored
  // (UTF-8, "password set", "mac add AA-BB-CC-DD-EE-FF", ...). Unknown pool: kNotFound, the
  // message listing the pools; a text that is no MAC address: kUsage.
  Status EditPoolSettings(const PoolSettingsChange& change, const Actor& actor, PoolSettings& after,
                          std::string& done);
  // The settings dialog of the window saved a change itself (`doneUtf8`, of pool `gbkPoolId`,
  // empty for the server parameters): logged and recorded with `actor`; posted.
  void NoteSettingsSaved(const Actor& actor, const std::string& gbkPoolId,
                         const std::string& doneUtf8);
  // A line for the administrator's log (UTF-8), within `source`'s budget; posted.
  void Log(const std::string& source, const std::string& lineUtf8);
  // Runs `work` with the editor of the pool settings and workstation notes on the service thread,
  // and waits.
  void WithSettingsEdit(const std::function<void(WebSettingsEdit&)>& work);
  // Re-reads cfg.ini and the pool file, keeping every seat (see Service::Reload); waits.
  // `actor` names who asked, for the log.
  Status Reload(const std::string& actor, ReloadReport& report);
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
