#include "service/Service.h"

#include <asio/post.hpp>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "core/ProgramFolder.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "model/PoolFile.h"
#include "model/PoolMerge.h"
#include "model/SeatCount.h"
#include "net/ControlProtocol.h"
#include "net/DescriptorLimit.h"
#include "net/LocalAddress.h"
#include "service/ComputerName.h"
#include "service/ControlRequests.h"
#include "service/PageView.h"
#include "service/SeatRelease.h"
#include "service/ServerHint.h"
#include "service/SettingsAwaitingRestart.h"
#include "service/StatusReport.h"
#include "service/UdpDatagrams.h"

namespace kv {

namespace {

constexpr const char* kUdpConflict = "UDP端口冲突,请重置UDP端口";
constexpr const char* kTcpConflict = "Tcp端口冲突,请重置TCP端口";
constexpr int kDefaultTcpPort = 6000;

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "; ") + line;
  return joined;
}

}  // namespace

Service::Service(asio::io_context& io, ServiceOptions options)
    : io_(io),
      options_(std::move(options)),
      config_(options_.home),
      registry_(pools_, clock_),
      ctx_{pools_, registry_, config_, *this, {}, kDefaultTcpPort, 0},
      scheduler_(io),
      pageTimer_(io),
      udp_(io,
           [this](std::string_view text, const std::string& senderIp, int senderPort) {
             return HandleUdpDatagram(ctx_, text, senderIp, senderPort);
           }),
      tcp_(io, tcpHandler_,
           TcpListener::Events{.listenStateChanged =
                                   [this](bool listening) {
                                     if (observer_) observer_->ListenStateChanged(listening);
                                   },
                               .notify = [this](const std::string& message) { Notify(message); }}) {
  registry_.SetChangeSignal([this] { ReloadPage(); });
  registry_.SetSeatSignal([this](const SeatChange& change) {
    history_.SeatChanged(change);
    alerts_.SeatsChanged();
    if (change.cause != SeatCause::kGrant) DropDrainedSoon();
  });
}

Service::~Service() { history_.EndHeldSeats(pools_); }

void Service::ConnectRefused(RefusalReason why, std::string_view poolId, std::string_view code,
                             std::string_view ip, std::string_view mac) {
  history_.Refused(why, poolId, code, ip, mac);
  // Only products of the inventory are counted: a workstation may name any code it likes.
  const PoolRecord* pool = pools_.FindPool(Trim(poolId));
  const ProductRecord* product = pool ? FindProduct(*pool, code) : nullptr;
  if (!product) return;
  const std::string poolUtf8 = GbkToUtf8(Trim(pool->PoolId));
  const std::string productCode = GbkToUtf8(product->ProductCode);
  ++counters_.productRefusals[{poolUtf8, productCode}];
  alerts_.Refused(poolUtf8, productCode);
}

// The seats of every product, the history's state and the listeners, for the alert rules.
AlertFacts Service::CurrentAlertFacts() const {
  AlertFacts facts;
  for (const auto& pool : pools_.PoolList) {
    if (!pool.object) continue;
    const std::string poolId = GbkToUtf8(Trim(pool.object->PoolId));
    for (const auto& product : pool.object->ProductList) {
      if (!product.object) continue;
      facts.products.push_back({.pool = poolId,
                                .product = GbkToUtf8(product.object->ProductCode),
                                .seats = SeatCount{.inUse = product.object->SeatList.Count(),
                                                   .nodes = NodeCount(product.object->Nodes)}});
    }
  }
  facts.historyFailed = history_.Failed();
  facts.listenersDown = !tcp_.Listening() || udp_.BoundPort() == 0;
  return facts;
}

void Service::RequestTurnedAway(std::string_view poolId, std::string_view code,
                                std::string_view computer, std::string_view ip,
                                std::string_view mac) {
  history_.TurnedAway(poolId, code, computer, ip, mac);
}

Status Service::Load() {
  std::vector<std::string> settingsWarnings;
  if (Status settings = ReadServerParameters(settingsWarnings); !settings) return settings;
  config_.RemoveLeftTemporaries();  // of writes that a crash or a kill interrupted
  scan_ =
      std::make_unique<RefreshScan>(registry_, scheduler_, settings_.AppRefreshTime,
                                    RefreshScan::Events{.reselectCurrentPool =
                                                            [this] {
                                                              if (observer_)
                                                                observer_->ReselectCurrentPool();
                                                            },
                                                        .scanEnded =
                                                            [this] {
                                                              lastScanEnd_ = clock_.Now();
                                                              ++counters_.scans;
                                                              if (observer_) observer_->ScanEnded();
                                                            }},
                                    options_.scanTick);
  Status pools = LoadPools();
  warnings_.insert(warnings_.begin(), settingsWarnings.begin(), settingsWarnings.end());
  return pools;
}

Status Service::Check() {
  std::vector<std::string> settingsWarnings;
  if (Status settings = ReadServerParameters(settingsWarnings); !settings) return settings;
  Status pools = LoadPools();
  warnings_.insert(warnings_.begin(), settingsWarnings.begin(), settingsWarnings.end());
  return pools;
}

// The start-up values. A port not given means its default: UDP 5000 (never a port nobody can
// find), TCP 6000; TCP 0 means 6000 too, and UDP 0 a free port of the system's choice. Without a
// file the refresh period is one minute. No bind address means the machine's local address.
// A file that cannot be read, or a port that is no port, is an error: the server must not serve
// on settings it misread. No file at all is noted (NoSettingsFile) and left to the front end.
Status Service::ReadServerParameters(std::vector<std::string>& warnings) {
  if (Status status = ReadServerSettings(settings_, warnings); !status) return status;
  ctx_.AppUdpPort = settings_.AppUdpPort;
  ctx_.AppTcpPort = settings_.AppTcpPort;
  ctx_.computerName = ReadComputerName();
  return {};
}

Status Service::ReadServerSettings(ServerSettings& settings, std::vector<std::string>& warnings) {
  constexpr int kDefaultUdpPort = 5000;
  StartupParameters read;
  const Status status = config_.ReadStartupParameters(read, warnings);
  noSettingsFile_ = status.code() == ErrorCode::kNoSettings;
  if (!status && !noSettingsFile_) return status;
  int tcpPort = read.tcpPort.value_or(kDefaultTcpPort);
  if (tcpPort == 0) tcpPort = kDefaultTcpPort;
  std::string address = read.address;
  if (address.empty()) address = LocalIPv4Address();
  settings = ServerSettings{.AppUdpPort = read.udpPort.value_or(kDefaultUdpPort),
                            .AppTcpPort = tcpPort,
                            .AppRefreshTime = read.refreshMinutes,
                            .AppServerIp = address};
  return {};
}

Status Service::LoadPools() {
  const std::filesystem::path file = options_.poolFile.value_or(PoolFilePath(options_.home));
  PoolFileResult result = LoadPoolFile(file, config_, pools_, catalogue_);
  if (!result.status) return result.status;
  noPoolFile_ = result.fileMissing;
  warnings_ = std::move(result.warnings);
  PoolsChanged();
  return {};
}

std::vector<PoolSummary> Service::Pools() const {
  std::lock_guard lock(summariesMutex_);
  return summaries_;
}

// The pools' summaries for the front ends, and the page shown, after the inventory changed.
void Service::PoolsChanged() {
  std::vector<PoolSummary> summaries;
  for (int i = 0; i < pools_.Count(); ++i) {
    const PoolRecord* pool = pools_.At(i);
    if (pool) summaries.push_back({.index = i, .id = pool->PoolId, .caption = pool->Caption});
  }
  {
    std::lock_guard lock(summariesMutex_);
    summaries_ = std::move(summaries);
  }
  draining_ = AnyDraining(pools_);
  ReloadPage();
}

Status Service::Reload(std::string_view actor, ReloadReport& report) {
  AssertOnServiceThread();
  config_.MarkChanged();  // captions, passwords and MAC lists are read afresh from now on
  ServerSettings read;
  if (Status status = ReadServerSettings(read, report.warnings); !status) return status;
  if (noSettingsFile_) {
    report.warnings.push_back("no settings file at " + config_.FilePath().string() +
                              ": the defaults would apply at the next start");
  }
  report.restart = SettingsAwaitingRestart(settings_, read);

  const std::filesystem::path file = options_.poolFile.value_or(PoolFilePath(options_.home));
  PoolInventory loaded;
  ModuleCatalogue catalogue;
  PoolFileResult result = LoadPoolFile(file, config_, loaded, catalogue);
  if (!result.status) return result.status;
  if (result.fileMissing) {
    report.warnings.push_back("no pool file at " + file.string() + ": serving no pools");
  }
  report.warnings.insert(report.warnings.end(), result.warnings.begin(), result.warnings.end());
  report.changes = MergePools(pools_, loaded).lines;
  catalogue_ = std::move(catalogue);
  PoolsChanged();
  // The node counts in force are what the history's capacity records must follow: they are
  // recorded again here, after every reload that read the pool file.

  // One line, so that the log's limit per source never hides a part of it.
  std::string line =
      std::string(actor) + " reloaded the settings and " + file.string() + ": " +
      (report.changes.empty() ? std::string("no pool changed") : JoinLines(report.changes));
  if (!report.restart.empty()) line += "; " + JoinLines(report.restart);
  log_.Write("admin", line);
  return {};
}

void Service::DropDrainedSoon() {
  if (!draining_ || dropPending_) return;
  dropPending_ = true;
  // The seat's entry still exists while the seat signal runs: look once the event is done.
  asio::post(io_, [this] {
    dropPending_ = false;
    const PoolChanges dropped = DropDrained(pools_);
    if (dropped.Empty()) return;
    log_.Write("admin", JoinLines(dropped.lines));
    PoolsChanged();
  });
}

// The first showing: UDP, then TCP only when UDP opened. The control channel opens in any case,
// so that a server left without listeners can still be asked for its state.
Status Service::Open() {
  AssertOnServiceThread();
  RaiseDescriptorLimit();
  openedAt_ = clock_.Now();
  tcp_.SetFirstCommandTimeout(options_.firstCommandTimeout);
  WatchSettings();
  OpenHistory();
  Status status;
  // The message is the conflict box's in any case; the code tells a port taken from one that
  // needs a privilege.
  if (const Status udp = udp_.Open(settings_.AppUdpPort & 0xFFFF); !udp) {
    status = Status::Error(
        udp.code() == ErrorCode::kPortDenied ? ErrorCode::kUdpPortDenied : ErrorCode::kUdpPortInUse,
        kUdpConflict);
  } else if (const Status tcp = tcp_.Listen(settings_.AppServerIp, settings_.AppTcpPort); !tcp) {
    status = Status::Error(
        tcp.code() == ErrorCode::kPortDenied ? ErrorCode::kTcpPortDenied : ErrorCode::kTcpPortInUse,
        kTcpConflict);
  }
  if (!status) Notify(status.error());
  OpenControlChannel();
  alerts_.Start();
  return status;
}

// Messages read the settings of their moment; with the file watched, they need not look at it
// each time. Without a watch (no cfg folder yet, no inotify) each message looks at it.
void Service::WatchSettings() {
  std::error_code ignored;
  if (!std::filesystem::is_directory(config_.FilePath().parent_path(), ignored)) return;
  auto watch = std::make_unique<FileChangeWatch>(
      io_, config_.FilePath(),
      FileChangeWatch::Events{.changed = [this] { config_.MarkChanged(); },
                              .ended = [this] { config_.SetWatched(false); }});
  if (const Status status = watch->Start(); !status) {
    log_.Write("settings", status.error() + "; the settings file is looked at for every message");
    return;
  }
  config_.SetWatched(true);
  settingsWatch_ = std::move(watch);
}

void Service::OpenControlChannel() {
  auto control = std::make_unique<ControlChannel>(
      io_, ControlSocketPath(options_.home),
      ControlChannel::DeferredHandler([this](const std::string& line, const ControlPeer& peer,
                                             ControlChannel::Respond respond) {
        AnswerControlRequest(*this, line,
                             peer.uid ? Actor::Control(*peer.uid) : Actor{"ctl:unknown"},
                             std::move(respond));
      }));
  const Status status = control->Open();
  if (!status) {
    Notify(status.error());
    return;
  }
  controlSocket_ = control->SocketPath();
  control_ = std::move(control);
}

void Service::SelectPool(int index) {
  AssertOnServiceThread();
  CurrentPoolIndex = index;
  ReloadPage();
}

void Service::RefreshData(const Actor& actor) {
  AssertOnServiceThread();
  AdminDid(actor, "", "began a refresh scan");
  scan_->RefreshData();
}

// The start button listens where the first showing did: the configured bind address, or the
// machine's address when none is configured (resolved at start-up), so that workstations using
// the configured address are not refused after a stop and start.
void Service::StartListening(const Actor& actor) {
  AssertOnServiceThread();
  AdminDid(actor, "", "started the TCP listener");
  if (!tcp_.Listen(settings_.AppServerIp, settings_.AppTcpPort)) Notify(kTcpConflict);
}

void Service::StopListening(const Actor& actor) {
  AssertOnServiceThread();
  AdminDid(actor, "", "stopped the TCP listener");
  tcp_.StopListen();
}

std::optional<HintReach> Service::SendServerHint(const std::string& gbkPoolId,
                                                 const std::string& gbkText, const Actor& actor) {
  AssertOnServiceThread();
  const std::optional<HintReach> reached = kv::SendServerHint(ctx_, gbkPoolId, gbkText);
  if (reached) {
    AdminDid(actor, gbkPoolId,
             "sent a hint to pool " + GbkToUtf8(gbkPoolId) + " (\"" + GbkToUtf8(gbkText) +
                 "\"); it reached " + std::to_string(reached->reached) + " workstation(s), " +
                 std::to_string(reached->byDatagram) + " by datagram and " +
                 std::to_string(reached->byTcp) + " over TCP");
  }
  return reached;
}

Status Service::EditPoolSettings(const PoolSettingsChange& change, const Actor& actor,
                                 PoolSettings& after, std::string& done) {
  AssertOnServiceThread();
  if (Status status = poolSettings_.Apply(change, after, done); !status) return status;
  AdminDid(actor, after.poolId,
           "changed the settings of pool " + GbkToUtf8(after.poolId) + ": " + done);
  if (change.kind == PoolSettingsChange::Kind::kCaption) ReloadPage();
  return {};
}

void Service::NoteSettingsSaved(const Actor& actor, const std::string& gbkPoolId,
                                const std::string& doneUtf8) {
  AssertOnServiceThread();
  AdminDid(actor, gbkPoolId,
           gbkPoolId.empty()
               ? "changed the settings: " + doneUtf8
               : "changed the settings of pool " + GbkToUtf8(gbkPoolId) + ": " + doneUtf8);
}

void Service::AdminDid(const Actor& actor, const std::string& gbkPoolId, const std::string& what) {
  // Each administrator's lines have their own budget: one busy script does not hide another's.
  log_.Write(actor.text, "administrator " + actor.text + " " + what);
  history_.AdminAction(actor.text, gbkPoolId, what);
}

namespace {

// The requests turned away since the start, per product: [{"pool","product","count"}].
Json TurnedAwayJson(const ServiceCounters& counters) {
  Json list = Json::array();
  for (const auto& [product, count] : counters.turnedAway) {
    list.push_back({{"pool", product.first}, {"product", product.second}, {"count", count}});
  }
  return list;
}

}  // namespace

Json Service::StatusValue() const {
  std::vector<PoolView> views;
  views.reserve(static_cast<std::size_t>(pools_.Count()));
  for (int i = 0; i < pools_.Count(); ++i) {
    views.push_back(BuildPoolView(pools_, i, &registry_, &notes_));
  }
  const TimeBase timeBase = TimeBase::Now();
  StatusFacts facts;
  facts.settings = settings_;
  facts.listening = tcp_.Listening();
  facts.udpPort = udp_.BoundPort() != 0 ? udp_.BoundPort() : (settings_.AppUdpPort & 0xFFFF);
  facts.tcpPort = tcp_.Listening() ? tcp_.BoundPort() : settings_.AppTcpPort;
  facts.scanning = scan_->Scanning();
  facts.lastScanEnd = lastScanEnd_;
  facts.history = history_.StateJson();
  facts.alerts = alerts_.StatusJson(timeBase);
  if (webState_) facts.web = webState_();
  // The next automatic scan is counted from the end of the last one, or from the start.
  if (!facts.scanning && settings_.AppRefreshTime > 0) {
    facts.nextScan =
        lastScanEnd_.value_or(openedAt_) + std::chrono::minutes(settings_.AppRefreshTime);
  }
  Json status = StatusJson(facts, views, timeBase);
  status["turnedAway"] = TurnedAwayJson(counters_);
  return status;
}

// [History] of cfg.ini; what it does not give keeps the history's defaults. A database that
// cannot be opened leaves the service serving, with the reason in the status and on standard
// error.
void Service::OpenHistory() {
  const HistorySection section = config_.Snapshot().History();
  HistorySettings settings;
  settings.enabled = section.enabled.value_or(settings.enabled);
  settings.keepDays = section.keepDays.value_or(settings.keepDays);
  auto history = std::make_unique<HistoryLog>(HistoryLog::DefaultPath(options_.home), settings);
  const HistoryStats stats = history->Stats();
  if (stats.state == HistoryState::kFailed) {
    std::cerr << "kvserver: history " << stats.path.string() << " cannot be used: " << stats.error
              << "; serving without a history" << std::endl;
  }
  history_.Attach(std::move(history));
  history_.RecordCapacity(pools_);
  if (stats.state != HistoryState::kOk) return;
  if (const Status notes = notes_.Open(stats.path); !notes) {
    log_.Write("history", "the workstations' notes cannot be read: " + notes.error());
  }
}

// The administrator frees a seat (kvserverctl release, the window, the web page).
Status Service::ReleaseSeat(const std::string& poolId, const std::string& code,
                            const std::string& host, const Actor& actor, Json& released) {
  AssertOnServiceThread();
  std::vector<ReleasedSeat> seats;
  const SeatCause before = registry_.SetDisconnectCause(SeatCause::kAdminRelease);
  std::string actorBefore = history_.SetReleasingActor(actor.text);
  const Status status = kv::ReleaseSeat(pools_, registry_, poolId, code, host, seats);
  history_.SetReleasingActor(std::move(actorBefore));
  registry_.SetDisconnectCause(before);
  if (!status) return status;
  for (const ReleasedSeat& seat : seats) {
    log_.Write(actor.text, "administrator " + actor.text + " " +
                               std::string(seat.wasConnected ? "freed the seat of "
                                                             : "dropped the request of ") +
                               GbkToUtf8(seat.hostName) + " (" + seat.ip + ") on " +
                               GbkToUtf8(seat.code) + " of pool " + GbkToUtf8(seat.poolId));
  }
  released = ReleasedSeatsJson(seats);
  return {};
}

// After a registry change: only a front end that shows pages gets one, so a server without
// window builds no views. The view is built once the event being handled has finished (a
// change is complete, and the several changes of one message make one view), and at most every
// kPageInterval, always from the latest state.
void Service::ReloadPage() {
  AssertOnServiceThread();
  if (!observer_ || !observer_->WantsPages() || pagePending_) return;
  pagePending_ = true;
  const auto sinceLast = std::chrono::steady_clock::now() - lastPage_;
  if (sinceLast >= kPageInterval) {
    asio::post(io_, [this] { PublishPage(); });
  } else {
    pageTimer_.expires_after(kPageInterval - sinceLast);
    pageTimer_.async_wait([this](const std::error_code& ec) {
      if (!ec) PublishPage();
    });
  }
}

void Service::PublishPage() {
  pagePending_ = false;
  lastPage_ = std::chrono::steady_clock::now();
  if (!observer_ || !observer_->WantsPages()) return;
  observer_->PageChanged(std::make_shared<const PoolView>(
      BuildPoolView(pools_, CurrentPoolIndex, &registry_, &notes_)));
}

void Service::SendDatagram(const std::string& ip, int port, std::string_view gbkText) {
  udp_.SendDatagram(ip, port, gbkText);
}

void Service::Notify(const std::string& messageUtf8) {
  if (observer_) observer_->Notify(messageUtf8);
}

void Service::AssertOnServiceThread() const {
  // Before the service thread starts, start-up runs on the caller's thread alone.
  assert(owner_ == std::thread::id() || owner_ == std::this_thread::get_id());
}

}  // namespace kv
