#include "net/Service.h"

#include <cassert>
#include <utility>

#include "core/TextCodec.h"
#include "model/PoolFile.h"
#include "net/ComputerName.h"
#include "net/ControlProtocol.h"
#include "net/LocalAddress.h"
#include "net/PageView.h"
#include "net/ServerHint.h"
#include "net/UdpDatagrams.h"

namespace kv {

namespace {

constexpr const char* kUdpConflict = "UDP端口冲突,请重置UDP端口";
constexpr const char* kTcpConflict = "Tcp端口冲突,请重置TCP端口";
constexpr int kDefaultTcpPort = 6000;

}  // namespace

Service::Service(asio::io_context& io, ServiceOptions options)
    : io_(io),
      options_(std::move(options)),
      config_(options_.home),
      registry_(pools_, config_, clock_),
      ctx_{pools_, registry_, config_, *this, {}, kDefaultTcpPort, 0},
      scheduler_(io),
      udp_(io, ctx_),
      tcp_(io, ctx_,
           TcpListener::Events{
               .listenStateChanged =
                   [this](bool listening) {
                     if (observer_) observer_->ListenStateChanged(listening);
                   },
               .notify = [this](const std::string& message) { Notify(message); }}) {
  registry_.SetChangeSignal([this] { LoadCurPageInfo(); });
}

Service::~Service() = default;

Status Service::Load() {
  ReadServerParameters();
  scan_ = std::make_unique<RefreshScan>(
      registry_, scheduler_, settings_.AppRefreshTime,
      RefreshScan::Events{.reselectCurrentPool =
                              [this] {
                                if (observer_) observer_->ReselectCurrentPool();
                              },
                          .scanEnded =
                              [this] {
                                if (observer_) observer_->ScanEnded();
                              }},
      options_.scanTick);
  return LoadPools();
}

// The start-up values: ports 0 and one minute when there is no configuration; TCP port 0 means
// 6000; no bind address means the machine's local address.
void Service::ReadServerParameters() {
  int udpPort = 0;
  int tcpPort = 0;
  int refreshMinutes = 1;
  std::string address;
  config_.ReadServerParameter(udpPort, tcpPort, refreshMinutes, address);
  if (tcpPort == 0) tcpPort = kDefaultTcpPort;
  if (address.empty()) address = LocalIPv4Address();
  settings_ = ServerSettings{.AppUdpPort = udpPort,
                             .AppTcpPort = tcpPort,
                             .AppRefreshTime = refreshMinutes,
                             .AppServerIp = address};
  ctx_.AppUdpPort = udpPort;
  ctx_.AppTcpPort = tcpPort;
  ctx_.computerName = ReadComputerName();
}

Status Service::LoadPools() {
  const std::filesystem::path file =
      options_.poolFile.value_or(options_.home / "cfg" / "pools.json");
  PoolFileResult result = LoadPoolFile(file, config_, pools_, catalogue_);
  if (!result.status) return result.status;
  noPoolFile_ = result.fileMissing;
  warnings_ = std::move(result.warnings);
  summaries_.clear();
  for (int i = 0; i < pools_.Count(); ++i) {
    const TLockInfo* pool = pools_.At(i);
    if (pool) summaries_.push_back({.index = i, .id = pool->LockId, .caption = pool->Caption});
  }
  return {};
}

// The first showing: UDP, then TCP only when UDP opened. The control channel opens in any case,
// so that a server left without listeners can still be asked for its state.
Status Service::Open() {
  AssertOnServiceThread();
  Status status;
  if (!udp_.Open(settings_.AppUdpPort & 0xFFFF)) {
    status = Status::Error(ErrorCode::kUdpPortInUse, kUdpConflict);
  } else if (!tcp_.Listen(settings_.AppServerIp, settings_.AppTcpPort)) {
    status = Status::Error(ErrorCode::kTcpPortInUse, kTcpConflict);
  }
  if (!status) Notify(status.error());
  OpenControlChannel();
  return status;
}

void Service::OpenControlChannel() {
  auto control = std::make_unique<ControlChannel>(
      io_, options_.home / "cfg" / "kvserver.sock",
      [this](const std::string& line) { return HandleControlRequest(line); });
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
  CurLockIndex = index;
  LoadCurPageInfo();
}

void Service::RefreshData() {
  AssertOnServiceThread();
  scan_->RefreshData();
}

// The start button listens where the first showing did: the configured bind address, or the
// machine's address when none is configured (resolved at start-up), so that workstations using
// the configured address are not refused after a stop and start.
void Service::StartListening() {
  AssertOnServiceThread();
  if (!tcp_.Listen(settings_.AppServerIp, settings_.AppTcpPort)) Notify(kTcpConflict);
}

void Service::StopListening() {
  AssertOnServiceThread();
  tcp_.StopListen();
}

std::optional<int> Service::SendServerHint(const std::string& gbkPoolId,
                                           const std::string& gbkText) {
  AssertOnServiceThread();
  return kv::SendServerHint(ctx_, gbkPoolId, gbkText);
}

std::string Service::HandleControlRequest(const std::string& line) {
  AssertOnServiceThread();
  const ControlRequest request = ParseControlRequest(line);
  if (!request.ok()) return ControlErrorReply(request.error);
  switch (request.command) {
    case ControlCommand::Status:
      return StatusReply();
    case ControlCommand::Hint:
      // The pool is looked up by key, letter case ignored.
      if (const std::optional<int> reached = SendServerHint(request.pool, request.text)) {
        return ControlHintReply(*reached);
      }
      return ControlErrorReply("no pool with id \"" + GbkToUtf8(request.pool) + "\"");
    case ControlCommand::Refresh:
      scan_->RefreshData();
      return ControlOkReply();
  }
  return ControlErrorReply("unknown command");
}

std::string Service::StatusReply() const {
  std::vector<PoolView> views;
  views.reserve(static_cast<std::size_t>(pools_.Count()));
  for (int i = 0; i < pools_.Count(); ++i) views.push_back(BuildPoolView(pools_, i));
  const int udpPort = udp_.BoundPort() != 0 ? udp_.BoundPort() : (settings_.AppUdpPort & 0xFFFF);
  const int tcpPort = tcp_.Listening() ? tcp_.BoundPort() : settings_.AppTcpPort;
  return ControlStatusReply(StatusJson(settings_, tcp_.Listening(), udpPort, tcpPort, views));
}

// After a registry change: only a front end that shows pages gets one, so a server without
// window builds no views.
void Service::LoadCurPageInfo() {
  AssertOnServiceThread();
  if (!observer_ || !observer_->WantsPages()) return;
  observer_->PageChanged(std::make_shared<const PoolView>(BuildPoolView(pools_, CurLockIndex)));
}

void Service::StopRefreshTimer() {
  AssertOnServiceThread();
  scan_->RefreshTimer().Stop();
}

void Service::StartRefreshTimer() {
  AssertOnServiceThread();
  scan_->RefreshTimer().Start();
}

void Service::StopTimer1() {
  AssertOnServiceThread();
  scan_->Timer1().Stop();
}

void Service::StartTimer1() {
  AssertOnServiceThread();
  scan_->Timer1().Start();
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
