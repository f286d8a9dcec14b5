// The service core: the configuration, the pools, the registry, both listeners, the refresh
// scan and the control channel, and the current pool (CurrentPoolIndex) whose page the front end
// shows. Load runs before the service thread starts; everything else runs on that thread, one
// event at a time, so the registry needs no lock. ServiceHost owns one and drives it.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Actor.h"
#include "core/Clock.h"
#include "core/ConfigStore.h"
#include "core/ServiceCounters.h"
#include "core/Status.h"
#include "history/HistoryLog.h"
#include "model/ClientRegistry.h"
#include "model/ModuleCatalogue.h"
#include "model/PoolInventory.h"
#include "net/AsioScheduler.h"
#include "net/ControlChannel.h"
#include "net/ControlProtocol.h"
#include "net/FileChangeWatch.h"
#include "net/TcpListener.h"
#include "net/UdpListener.h"
#include "service/AlertWatch.h"
#include "service/EventLog.h"
#include "service/HistoryRecorder.h"
#include "service/PoolSettingsEdit.h"
#include "service/RefreshScan.h"
#include "service/ServerContext.h"
#include "service/ServiceHooks.h"
#include "service/ServiceHost.h"
#include "service/TcpMessageHandler.h"
#include "service/WebSettingsEdit.h"

namespace kv {

class Service final : private ServiceHooks {
 public:
  Service(asio::io_context& io, ServiceOptions options);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Start-up, before the service thread runs: the server parameters and the pools.
  Status Load();
  // What Load reads, and nothing else: no file is touched, nothing is bound.
  Status Check();
  const ServerSettings& Settings() const { return settings_; }
  // Safe from any thread: a reload changes them on the service thread.
  std::vector<PoolSummary> Pools() const;
  bool NoPoolFile() const { return noPoolFile_; }
  bool NoSettingsFile() const { return noSettingsFile_; }
  const std::vector<std::string>& LoadWarnings() const { return warnings_; }
  void SetObserver(ServiceObserver* observer) { observer_ = observer; }
  // From now on only the calling thread may touch the registry (checked in debug builds).
  void BindToCurrentThread() { owner_ = std::this_thread::get_id(); }

  // On the service thread.
  Status Open();
  void SelectPool(int index);
  // The administrator's actions: `actor` says who, in the log line and the history row.
  void RefreshData(const Actor& actor);
  void StartListening(const Actor& actor);
  void StopListening(const Actor& actor);
  std::optional<HintReach> SendServerHint(const std::string& gbkPoolId, const std::string& gbkText,
                                          const Actor& actor);
  // Re-reads cfg.ini and the pool file (SIGHUP, kvserverctl reload), keeping every seat: see
  // PoolMerge.h. A pool file that cannot be read or parsed, or settings that cannot be read,
  // change nothing (the error says why). `actor` names who asked, for the log.
  Status Reload(std::string_view actor, ReloadReport& report);
  // The status as `kvserverctl status --json` shows it.
  Json StatusValue() const;
  const ServiceCounters& Counters() const { return counters_; }
  void SetWebStateSource(std::function<Json()> source) { webState_ = std::move(source); }
  // Frees the seat of `host` (computer name or IP) on product `code` of pool `poolId`; what was
  // freed goes to `released` (UTF-8 JSON).
  Status ReleaseSeat(const std::string& poolId, const std::string& code, const std::string& host,
                     const Actor& actor, Json& released);
  // The pools' passwords, MAC allow-lists and captions (PoolSettingsEdit).
  std::vector<PoolSettings> ReadPoolSettings() const { return poolSettings_.ReadAll(); }
  Status ReadPoolSettings(const std::string& poolId, PoolSettings& settings) const {
    return poolSettings_.Read(poolId, settings);
  }
  Status EditPoolSettings(const PoolSettingsChange& change, const Actor& actor, PoolSettings& after,
                          std::string& done);
  // A change that the window's settings dialog wrote itself (ServiceHost::NoteSettingsSaved).
  void NoteSettingsSaved(const Actor& actor, const std::string& gbkPoolId,
                         const std::string& doneUtf8);
  // A line for the administrator's log from outside the service (the web page's refused
  // logins), within `source`'s budget like every other.
  void Log(const std::string& source, const std::string& lineUtf8) { log_.Write(source, lineUtf8); }
  // The pool settings and workstation notes that the web page and kvserverctl edit.
  WebSettingsEdit& SettingsEdit() { return settingsEdit_; }
  // A test alert through every configured channel; `done` gets the answers, later, on the
  // service thread.
  void TestAlerts(std::function<void(Json answers)> done) { alerts_.Test(std::move(done)); }

  // Safe from any thread.
  int BoundUdpPort() const { return udp_.BoundPort(); }
  int BoundTcpPort() const { return tcp_.BoundPort(); }
  // Set once by Open.
  const std::filesystem::path& ControlSocket() const { return controlSocket_; }

 private:
  // ServiceHooks
  void ReloadPage() override;
  void SendDatagram(const std::string& ip, int port, std::string_view gbkText) override;
  void ConnectRefused(RefusalReason why, std::string_view poolId, std::string_view code,
                      std::string_view ip, std::string_view mac) override;
  void RequestTurnedAway(std::string_view poolId, std::string_view code, std::string_view computer,
                         std::string_view ip, std::string_view mac) override;

  void PublishPage();
  AlertFacts CurrentAlertFacts() const;
  Status ReadServerSettings(ServerSettings& settings, std::vector<std::string>& warnings);
  void PoolsChanged();
  // After a seat ended: the draining pools and products left without seats go.
  void DropDrainedSoon();
  void OpenHistory();
  Status ReadServerParameters(std::vector<std::string>& warnings);
  Status LoadPools();
  void OpenControlChannel();
  void WatchSettings();
  void Notify(const std::string& messageUtf8);
  // Logs "administrator <actor> <what>" and records it in the history under `gbkPoolId`
  // (empty: no pool).
  void AdminDid(const Actor& actor, const std::string& gbkPoolId, const std::string& what);
  void AssertOnServiceThread() const;

  asio::io_context& io_;
  ServiceOptions options_;
  ConfigStore config_;
  PoolInventory pools_;
  ModuleCatalogue catalogue_;
  SteadyClock clock_;
  ClientRegistry registry_;
  ServerContext ctx_;
  AsioScheduler scheduler_;
  // Page views for the window: at most one per interval, built after the event that changed
  // the registry.
  static constexpr std::chrono::milliseconds kPageInterval{100};
  asio::steady_timer pageTimer_;
  std::chrono::steady_clock::time_point lastPage_{};
  bool pagePending_ = false;
  TcpMessageHandler tcpHandler_{ctx_};
  UdpListener udp_;
  TcpListener tcp_;
  std::unique_ptr<RefreshScan> scan_;  // made by Load, with the configured period
  std::unique_ptr<ControlChannel> control_;
  std::unique_ptr<FileChangeWatch> settingsWatch_;
  std::filesystem::path controlSocket_;

  ServerSettings settings_;
  mutable std::mutex summariesMutex_;
  std::vector<PoolSummary> summaries_;  // guarded by summariesMutex_
  bool draining_ = false;               // some pool or product is draining
  bool dropPending_ = false;
  std::vector<std::string> warnings_;
  bool noPoolFile_ = false;
  bool noSettingsFile_ = false;
  int CurrentPoolIndex = 0;
  ServiceObserver* observer_ = nullptr;
  TimePoint openedAt_{};
  ServiceCounters counters_;
  std::function<Json()> webState_;
  EventLog log_{std::cerr};
  // The usage history; opened by Open from [History] of cfg.ini.
  HistoryRecorder history_{ctx_, log_, counters_};
  PoolSettingsEdit poolSettings_{pools_, config_};
  // The administrator's notes on the workstations, kept in the history database.
  WorkstationNotes notes_;
  WebSettingsEdit settingsEdit_{config_, pools_, notes_, log_, [this] { ReloadPage(); }};
  std::optional<TimePoint> lastScanEnd_;
  AlertWatch alerts_{AlertWatch::Links{
      .clock = clock_,
      .scheduler = scheduler_,
      .config = config_,
      .log = log_,
      .history = history_,
      .facts = [this] { return CurrentAlertFacts(); },
      .post = [this](std::function<void()> work) { asio::post(io_, std::move(work)); },
      .notify =
          [this](const AlertNotice& notice) {
            if (observer_) observer_->AlertChanged(notice);
          }}};
  std::thread::id owner_;
};

}  // namespace kv
