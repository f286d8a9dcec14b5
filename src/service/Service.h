// The service core: the configuration, the pools, the registry, both listeners, the refresh
// scan and the control channel, and the current pool (CurLockIndex) whose page the front end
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/ConfigStore.h"
#include "core/ServiceCounters.h"
#include "core/Status.h"
#include "history/HistoryLog.h"
#include "model/ClientRegistry.h"
#include "model/LockInventory.h"
#include "model/ModuleCatalogue.h"
#include "net/AsioScheduler.h"
#include "net/ControlChannel.h"
#include "net/ControlProtocol.h"
#include "net/FileChangeWatch.h"
#include "net/TcpListener.h"
#include "net/UdpListener.h"
#include "service/AlertWatch.h"
#include "service/EventLog.h"
#include "service/HistoryRecorder.h"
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
  const ServerSettings& Settings() const { return settings_; }
  const std::vector<PoolSummary>& Pools() const { return summaries_; }
  bool NoPoolFile() const { return noPoolFile_; }
  bool NoSettingsFile() const { return noSettingsFile_; }
  const std::vector<std::string>& LoadWarnings() const { return warnings_; }
  void SetObserver(ServiceObserver* observer) { observer_ = observer; }
  // From now on only the calling thread may touch the registry (checked in debug builds).
  void BindToCurrentThread() { owner_ = std::this_thread::get_id(); }

  // On the service thread.
  Status Open();
  void SelectPool(int index);
  void RefreshData();
  void StartListening();
  void StopListening();
  std::optional<HintReach> SendServerHint(const std::string& gbkPoolId, const std::string& gbkText);
  // The status as `kvserverctl status --json` shows it.
  Json StatusValue() const;
  const ServiceCounters& Counters() const { return counters_; }
  void SetWebStateSource(std::function<Json()> source) { webState_ = std::move(source); }
  // Frees the seat of `host` (computer name or IP) on product `code` of pool `lockId`; what was
  // freed goes to `released` (UTF-8 JSON).
  Status ReleaseSeat(const std::string& lockId, const std::string& code, const std::string& host,
                     Json& released);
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
  void LoadCurPageInfo() override;
  void SendDatagram(const std::string& ip, int port, std::string_view gbkText) override;
  void ConnectRefused(RefusalReason why, std::string_view lockId, std::string_view code,
                      std::string_view ip, std::string_view mac) override;

  void PublishPage();
  AlertFacts CurrentAlertFacts() const;
  void OpenHistory();
  Status ReadServerParameters(std::vector<std::string>& warnings);
  Status LoadPools();
  void OpenControlChannel();
  void WatchSettings();
  void Notify(const std::string& messageUtf8);
  void AssertOnServiceThread() const;

  asio::io_context& io_;
  ServiceOptions options_;
  ConfigStore config_;
  LockInventory pools_;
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
  std::vector<PoolSummary> summaries_;
  std::vector<std::string> warnings_;
  bool noPoolFile_ = false;
  bool noSettingsFile_ = false;
  int CurLockIndex = 0;
  ServiceObserver* observer_ = nullptr;
  TimePoint openedAt_{};
  ServiceCounters counters_;
  std::function<Json()> webState_;
  EventLog log_{std::cerr};
  // The usage history; opened by Open from [History] of cfg.ini.
  HistoryRecorder history_{ctx_, log_, counters_};
  // The administrator's notes on the workstations, kept in the history database.
  WorkstationNotes notes_;
  WebSettingsEdit settingsEdit_{config_, pools_, notes_, log_, [this] { LoadCurPageInfo(); }};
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
