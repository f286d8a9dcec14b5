/*
 * Plays one load-run workstation as a state machine on a non-blocking TCP socket, driven by
 * LoadContext. Start opens the first connection, OnReady handles epoll readiness, and OnWake
 * handles a timer set through WakeAfter. step_ names what the workstation waits for; Await sets it
 * and arms the reply timeout, so a wake while still awaiting counts as a timeout. Every failure
 * goes through Fail, which counts it, closes, and then retries, gives up or goes idle. ReportSetup
 * tells the context, once per workstation, that set-up ended.
 */
#include "app/client/TcpWorkstation.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "app/client/ClientMessages.h"
#include "app/client/LoopbackHosts.h"
#include "app/client/ProductInformation.h"
#include "app/client/Sockets.h"
#include "core/TextCodec.h"

namespace kv::client {

namespace {

// Tries of a held workstation's set-up; the pauses between them double from kLoadRetryPause, so
// that the last comes about 6 s after the first failure.
constexpr int kHoldSetupAttempts = 6;

}  // namespace

TcpWorkstation::TcpWorkstation(LoadContext& context, std::size_t index, in_addr address)
    : context_(context), options_(context.Options()), index_(index), address_(address) {
  // MAC and computer name derive from the loopback address, so each address is a distinct
  // workstation to the server. The first code is the one connected, or an empty code when none is
  // given.
  const std::string mac = SyntheticMac(address);
  const std::string codes = JoinFields(options_.codes);
  requestCommand_ = GbkToTcpBytes(
      RequestCommand(RequestText(kConnectKeyword, SyntheticComputerName(address), mac, codes)));
  const std::string code = options_.codes.empty() ? std::string() : options_.codes.front();
  connectCommand_ = GbkToTcpBytes(ConnectCommand(code, options_.poolId, mac, ""));
  releaseCommand_ = GbkToTcpBytes(ReleaseCommand(options_.poolId, code));
  std::string groups;
  // The exit names a claim group for each requested code in the pool; these commands are built
  // once and reused on every connection.
  for (const auto& each : options_.codes) groups += ClaimGroup(each, options_.poolId);
  exitCommand_ = GbkToTcpBytes("C" + ExitText(groups));
}

void TcpWorkstation::Start() { Connect(); }

void TcpWorkstation::Connect() {
  // A cycle is one operation from its connection on; v and hold take theirs later or never.
  if (options_.mode == LoadMode::kCycle && !context_.TakeOperation()) {
    step_ = Step::kIdle;
    ReportSetup(true);
    return;
  }
  // Each try opens a fresh socket bound to this workstation's own address. A failure to open, bind
  // or start connecting counts as an error and goes through Fail.
  fd_ = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const sockaddr_in local = SocketAddress(address_, 0);
  const sockaddr_in server = SocketAddress(options_.server, options_.tcpPort);
  if (!fd_.valid() ||
      bind(fd_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd_.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 &&
       errno != EINPROGRESS)) {
    Fail(context_.Stats().errors);
    return;
  }
  SetNoDelay(fd_.get());
  // started_ marks the start of a cycle, so the cycle's latency covers the whole connection.
  started_ = context_.Now();
  // EPOLLOUT fires when the non-blocking connect ends; Await arms the timeout for it.
  context_.Watch(fd_.get(), index_, EPOLLOUT);
  Await(Step::kConnecting);
}

void TcpWorkstation::OnReady(std::uint32_t events) {
  // A handler earlier in the same round may already have closed the socket.
  if (!fd_.valid()) return;
  if (step_ == Step::kConnecting) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR gives the connect result; on success the watch switches to input.
    getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
      Fail(context_.Stats().errors);
      return;
    }
    context_.Watch(fd_.get(), index_, EPOLLIN);
    OnConnected();
    return;
  }
  ReadAll();
}

void TcpWorkstation::OnConnected() {
  if (options_.mode == LoadMode::kVersion) {
    ReportSetup(true);
    SendVersion();
    return;
  }
  // v and cycle count set-up as done once connected, while hold reports only after the grant in
  // HandleGrant.
  if (options_.mode == LoadMode::kCycle) ReportSetup(true);
  if (Send(requestCommand_)) Await(Step::kAwaitAccept);
}

void TcpWorkstation::ReadAll() {
  // One static buffer serves every workstation; each chunk is handled before the next recv
  // overwrites it.
  static std::array<char, 65536> buffer;
  while (fd_.valid()) {
    const ssize_t got = recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (got > 0) {
      HandleChunk(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      continue;
    }
    // The socket is drained until it would block. 0 bytes (the server closed) or any other error
    // fails the workstation.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0 && errno == EINTR) continue;
    Fail(context_.Stats().errors);  // closed by the server, or broken
    return;
  }
}

void TcpWorkstation::HandleChunk(std::string_view chunk) {
  InboundText sorted = SortInbound(chunk);
  // Probes are answered before replies. AddProbe learns whether this is the workstation's first
  // probe, and in hold each answered probe also counts as an operation.
  for (int i = 0; i < sorted.probes; ++i) {
    context_.Stats().AddProbe(!probed_, context_.Now());
    probed_ = true;
    if (options_.mode == LoadMode::kHold) ++context_.Stats().operations;
    if (!Send(std::string(kProbe))) return;
  }
  context_.Stats().hints += sorted.hints.size();
  // Handling a reply may close the socket, and the rest of the chunk is then dropped.
  for (const auto& reply : sorted.replies) {
    if (!fd_.valid()) return;
    HandleReply(reply);
  }
}

void TcpWorkstation::HandleReply(std::string_view reply) {
  switch (step_) {
    case Step::kAwaitVersion:
      // In v, every reply triggers the next request, but only the expected reply adds an operation
      // with its latency.
      if (reply == kVersionReply) {
        context_.Stats().AddOperation(context_.Now() - started_);
      } else {
        ++context_.Stats().protocolErrors;
      }
      SendVersion();
      return;
    case Step::kAwaitAccept:
      if (reply != kRequestAccepted) {
        // onTheWay is false because a wrong answer is the server's no, which hold does not retry.
        Fail(context_.Stats().protocolErrors, false);
      } else if (Send(connectCommand_)) {
        Await(Step::kAwaitGrant);
      }
      return;
    case Step::kAwaitGrant:
      HandleGrant(reply);
      return;
    default:
      ++context_.Stats().protocolErrors;  // nothing was asked
  }
}

void TcpWorkstation::HandleGrant(std::string_view reply) {
  const ConnectReply parsed = ParseConnectReply(reply);
  if (parsed.outcome == ConnectOutcome::kUnexpected) {
    Fail(context_.Stats().protocolErrors, false);
    return;
  }
  if (parsed.outcome != ConnectOutcome::kGranted) {
    Fail(context_.Stats().errors, false);  // refused or wrong password: the server said no
    return;
  }
  if (options_.mode == LoadMode::kHold) {
    // The held link needs no reply timeout any more.
    context_.CancelWake(index_);
    step_ = Step::kHolding;
    ReportSetup(true);
    return;
  }
  // In cycle the release has no reply, so the exit waits options_.gap in step kReleasing.
  if (!Send(releaseCommand_)) return;
  step_ = Step::kReleasing;
  context_.WakeAfter(index_, options_.gap);
}

void TcpWorkstation::OnWake() {
  switch (step_) {
    case Step::kBackoff:
      Connect();
      return;
    case Step::kReleasing:
      // The end of the connection cannot merge with the exit: it may follow at once.
      if (Send(exitCommand_)) CompleteCycle();
      return;
    // A wake in an awaiting step means its reply timeout ran out.
    case Step::kConnecting:
    case Step::kAwaitVersion:
    case Step::kAwaitAccept:
    case Step::kAwaitGrant:
      Fail(context_.Stats().timeouts);
      return;
    default:
      return;
  }
}

void TcpWorkstation::SendVersion() {
  // Takes one operation from the run's budget. Once the budget is spent, the workstation stays
  // idle with its connection open.
  if (!context_.TakeOperation()) {
    step_ = Step::kIdle;
    context_.CancelWake(index_);
    return;
  }
  started_ = context_.Now();
  if (Send(std::string(kVersionCommand))) Await(Step::kAwaitVersion);
}

bool TcpWorkstation::Send(const std::string& bytes) {
  // Each command goes out in a single non-blocking send, and anything short of all its bytes fails
  // the workstation.
  const ssize_t sent = send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent == static_cast<ssize_t>(bytes.size())) return true;
  Fail(context_.Stats().errors);  // a full socket buffer counts as a broken link
  return false;
}

void TcpWorkstation::Await(Step step) {
  step_ = step;
  context_.WakeAfter(index_, options_.timeout);
}

void TcpWorkstation::CompleteCycle() {
  Close();
  // Latency runs from the connect through the exit, and the next cycle starts at once.
  context_.Stats().AddOperation(context_.Now() - started_);
  Connect();
}

void TcpWorkstation::ReportSetup(bool ok) {
  // Only the first report counts, so setupFailures and SetupFinished move at most once per
  // workstation.
  if (setupReported_) return;
  setupReported_ = true;
  if (!ok) ++context_.Stats().setupFailures;
  context_.SetupFinished();
}

void TcpWorkstation::Fail(std::uint64_t& counter, bool onTheWay) {
  ++counter;
  Close();
  if (options_.mode != LoadMode::kHold) {
    // For v and cycle, only a failure before set-up was reported counts as a set-up failure, and
    // the retry pause is always kLoadRetryPause.
    ReportSetup(false);
    step_ = Step::kBackoff;
    context_.WakeAfter(index_, kLoadRetryPause);
    return;
  }
  // A busy server may drop a request unanswered, and one that is starting does not listen yet:
  // a real workstation asks again. A held link that ends later stays ended.
  if (onTheWay && !setupReported_ && ++setupAttempts_ < kHoldSetupAttempts) {
    step_ = Step::kBackoff;
    // Pauses double: attempts 1 to 5 wait 1, 2, 4, 8 and 16 times kLoadRetryPause. The sixth
    // failure reaches kHoldSetupAttempts and gives up.
    context_.WakeAfter(index_, kLoadRetryPause * (1 << (setupAttempts_ - 1)));
    return;
  }
  ReportSetup(false);
  step_ = Step::kIdle;
  context_.CancelWake(index_);
}

void TcpWorkstation::Close() {
  // The context stops watching the descriptor before the descriptor is closed.
  if (fd_.valid()) context_.Forget(fd_.get());
  fd_.Reset();
}

void TcpWorkstation::Finish(LoadStats& stats) const {
  // Only a workstation still holding an open link counts as held.
  if (step_ == Step::kHolding && fd_.valid()) ++stats.held;
}

}  // namespace kv::client
