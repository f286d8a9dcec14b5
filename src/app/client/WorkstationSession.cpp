/*
 * Runs one workstation against one server over a blocking TCP link and a UDP socket, showing each
 * step on out_ and each problem on err_. Run walks Open, QueryOffer, Request and ConnectProduct in
 * order, and the first status that is not kExitOk ends the walk. Exchange carries each command: it
 * sends the command and waits for the first reply, answering probes and showing hints that arrive
 * meanwhile through HandleTcpText. requested_, granted_ and offered_ record what the server
 * accepted for this workstation, and Leave and ClaimGroups build the release and exit from them.
 */
#include "app/client/WorkstationSession.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <thread>

#include "app/client/ClientMessages.h"
#include "app/client/Commands.h"
#include "app/client/DisplayText.h"
#include "app/client/ProductInformation.h"
#include "app/client/Report.h"
#include "app/client/Sockets.h"
#include "app/client/StopSignal.h"
#include "core/TextCodec.h"

namespace kv::client {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The release has no reply, yet must reach the server as a read of its own before the exit
// follows: the link has no framing, so two commands written back to back could be read as one.
constexpr milliseconds kGapBetweenCommands{100};

// Exchange was cut short by Ctrl-C or SIGTERM.
constexpr int kStopped = -1;

// Shown decodes bytes as they came over TCP, and ShownGbk decodes texts already in GBK, such as
// options and converted offer fields. Both fit TextDecoder, so the Report functions can take them.
std::string Shown(std::string_view tcpText) { return TcpTextToUtf8(tcpText); }
std::string ShownGbk(std::string_view gbk) { return GbkToUtf8(gbk); }

}  // namespace

WorkstationSession::WorkstationSession(SessionOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {
  // A hint port of 0 means none was given, and hints then come to the TCP port number.
  if (options_.hintPort == 0) options_.hintPort = options_.tcpPort;
}

int WorkstationSession::Run() {
  int status = Open();
  if (status == kExitOk) status = QueryOffer();
  if (status == kExitOk) status = Request();
  if (status == kExitOk && !options_.requestOnly) status = ConnectProduct();
  if (status == kExitOk) return Stay();
  // After a failure, the server is told to drop the request only if it accepted one. A stop during
  // an exchange (kStopped) ends with kExitOk, like a stop while staying.
  if (requested_) Leave();
  return status == kStopped ? kExitOk : status;
}

int WorkstationSession::Open() {
  const std::string where = AddressText(options_.server) + ":" + std::to_string(options_.tcpPort);
  if (Status status =
          ConnectTcp(options_.server, options_.tcpPort, options_.timeout, tcp_, options_.source);
      !status) {
    err_ << "kvclient: " << status.error() << "\n";
    return kExitNetwork;
  }
  out_ << "connected to " << where << "\n";
  // The hint socket also sends refresh and exit datagrams. When the hint port is taken, a socket
  // on any port (0) keeps those working.
  if (Status status = OpenUdp(options_.source, options_.hintPort, false, udp_); !status) {
    // Another workstation on this machine holds the hint port: hints by datagram are lost.
    err_ << "kvclient: " << status.error() << "; server hints by datagram will not be seen\n";
    if (Status fallback = OpenUdp(options_.source, 0, false, udp_); !fallback) {
      err_ << "kvclient: " << fallback.error() << "\n";
      return kExitNetwork;
    }
  }
  return kExitOk;
}

int WorkstationSession::QueryOffer() {
  const std::string codes = JoinFields(options_.codes);
  std::string reply;
  const std::string command =
      RequestCommand(RequestText(kDiscoveryKeyword, options_.computerName, options_.mac, codes));
  // The discovery keyword asks for the offer without requesting; silence until the timeout is
  // explained to the user as no offering pool.
  if (const int status = Exchange(GbkToTcpBytes(command), "the offer request", reply);
      status != kExitOk) {
    if (status == kExitNoReply) {
      err_ << "kvclient: no pool of the server offers these products to this workstation "
              "(or no pool admits its MAC)\n";
    }
    return status;
  }
  const auto offer = ParseOfferReply(reply);
  if (!offer) {
    err_ << "kvclient: the offer reply cannot be read: " << Printable(Shown(reply)) << "\n";
    return kExitProtocol;
  }
  // The table is shown from the bytes as received. The stored entries get their code and pool id
  // in GBK, the encoding ClaimGroups builds the exit from.
  out_ << FormatOfferReply(*offer, AddressText(options_.server), Shown);
  for (auto entry : offer->entries) {
    entry.code = TcpBytesToGbk(entry.code);
    entry.poolId = TcpBytesToGbk(entry.poolId);
    offered_.push_back(std::move(entry));
  }
  // --udp-port wins over the offer's port; this port receives the refresh and exit datagrams.
  if (!options_.udpPort) options_.udpPort = offer->udpPort;
  return kExitOk;
}

int WorkstationSession::Request() {
  std::string reply;
  const std::string command = RequestCommand(RequestText(kConnectKeyword, options_.computerName,
                                                         options_.mac, JoinFields(options_.codes)));
  if (const int status = Exchange(GbkToTcpBytes(command), "the connection request", reply);
      status != kExitOk) {
    return status;
  }
  if (reply != kRequestAccepted) {
    err_ << "kvclient: unexpected reply to the connection request: " << Printable(Shown(reply))
         << "\n";
    return kExitProtocol;
  }
  // Set before the first refresh, so any later failure in Run still leads to Leave.
  requested_ = true;
  out_ << "request accepted (C1)\n";
  // The first refresh goes out right away, and Stay repeats it every refresh period.
  SendRefresh();
  return kExitOk;
}

int WorkstationSession::ConnectProduct() {
  std::string reply;
  const std::string command =
      ConnectCommand(options_.code, options_.poolId, options_.mac, options_.password);
  if (const int status = Exchange(GbkToTcpBytes(command), "the connect command", reply);
      status != kExitOk) {
    return status;
  }
  const ConnectReply parsed = ParseConnectReply(reply);
  const std::string product =
      "product " + ShownGbk(options_.code) + " of pool " + ShownGbk(options_.poolId);
  switch (parsed.outcome) {
    case ConnectOutcome::kGranted:
      granted_ = true;
      out_ << "granted: " << product << "\n" << FormatProductInformation(*parsed.info, Shown);
      return kExitOk;
    case ConnectOutcome::kWrongPassword:
      err_ << "kvclient: wrong password for pool " << Shown(parsed.poolId) << " (reply 50)\n";
      return kExitPassword;
    case ConnectOutcome::kRefused:
      err_ << "kvclient: " << product << " refused (1CONNECTFAIL): the workstation has not "
           << "requested it, the pool does not admit its MAC, or the pool or product is unknown\n";
      return kExitRefused;
    case ConnectOutcome::kUnexpected:
      break;
  }
  err_ << "kvclient: unexpected reply to the connect command: " << Printable(Shown(reply)) << "\n";
  return kExitProtocol;
}

int WorkstationSession::Stay() {
  out_ << (granted_ ? "holding the connection" : "waiting as a requesting workstation")
       << "; Ctrl-C or SIGTERM leaves\n";
  auto nextRefresh = Clock::now() + options_.refreshPeriod;
  std::array<pollfd, 2> watched{pollfd{.fd = tcp_.get(), .events = POLLIN, .revents = 0},
                                pollfd{.fd = udp_.get(), .events = POLLIN, .revents = 0}};
  while (!StopRequested()) {
    const auto wait = std::chrono::duration_cast<milliseconds>(nextRefresh - Clock::now());
    // The wait runs to the next refresh and is clamped at 0, because an overdue refresh would give
    // a negative timeout, which poll takes as no limit.
    const int ready = poll(watched.data(), watched.size(), std::max<int>(0, wait.count()));
    // EINTR from a stop signal falls through to the loop test, which then ends in Leave.
    if (ready < 0 && errno != EINTR) {
      err_ << "kvclient: " << ErrnoText(errno) << "\n";
      return kExitNetwork;
    }
    // Checked on every wake, so steady traffic cannot hold off a refresh.
    if (Clock::now() >= nextRefresh) {
      SendRefresh();
      nextRefresh = Clock::now() + options_.refreshPeriod;
    }
    if (ready <= 0) continue;
    // Reading also clears an ICMP error left by a datagram, which would wake poll forever.
    if (watched[1].revents & (POLLIN | POLLERR)) HandleDatagram();
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::optional<std::string> chunk;
      // poll already reported the socket readable, so a zero timeout suffices; an error or ""
      // means the link is gone.
      const Status status = ReceiveChunk(tcp_.get(), milliseconds(0), chunk);
      if (!status || (chunk && chunk->empty())) {
        err_ << "kvclient: the server closed the connection\n";
        return kExitNetwork;
      }
      if (chunk) {
        // Outside an Exchange no reply is awaited, so any reply text is only shown.
        for (const auto& text : HandleTcpText(*chunk)) {
          out_ << "unexpected text from the server: " << Printable(Shown(text)) << "\n";
        }
      }
    }
  }
  Leave();
  return kExitOk;
}

void WorkstationSession::Leave() {
  if (granted_) {
    // The release goes first, and only if a product was granted. SendAll results are not checked,
    // so leaving carries on even over a broken link.
    SendAll(tcp_.get(), GbkToTcpBytes(ReleaseCommand(options_.poolId, options_.code)));
    out_ << "released " << ShownGbk(options_.code) << " of pool " << ShownGbk(options_.poolId)
         << "\n";
    std::this_thread::sleep_for(kGapBetweenCommands);
    granted_ = false;
  }
  const std::string exitText = ExitText(ClaimGroups());
  // The exit goes over TCP with a leading "C", and also as a UTF-8 datagram of the same text when
  // a UDP port is known.
  SendAll(tcp_.get(), GbkToTcpBytes("C" + exitText));
  if (options_.udpPort) {
    SendDatagram(udp_.get(), options_.server, *options_.udpPort, GbkToUtf8(exitText));
  }
  out_ << "left the server (CEXIT)\n";
}

int WorkstationSession::Exchange(const std::string& command, const std::string& what,
                                 std::string& reply) {
  if (Status status = SendAll(tcp_.get(), command); !status) {
    err_ << "kvclient: " << status.error() << "\n";
    return kExitNetwork;
  }
  // One deadline covers the whole wait, so chunks holding only probes or hints do not extend it.
  const auto deadline = Clock::now() + options_.timeout;
  while (!StopRequested()) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    std::optional<std::string> chunk;
    if (Status status = ReceiveChunk(tcp_.get(), left, chunk); !status) {
      err_ << "kvclient: " << status.error() << "\n";
      return kExitNetwork;
    }
    // nullopt means a timeout or an interrupted wait; the loop then rechecks the stop flag and the
    // deadline.
    if (!chunk) continue;
    if (chunk->empty()) {
      err_ << "kvclient: the server closed the connection after " << what << "\n";
      return kExitNetwork;
    }
    auto replies = HandleTcpText(*chunk);
    if (!replies.empty()) {
      // Only the first reply of the chunk is kept; any others in it are dropped.
      reply = replies.front();
      return kExitOk;
    }
  }
  // A stop outranks a missed deadline.
  if (StopRequested()) return kStopped;
  err_ << "kvclient: no reply to " << what << " within "
       << std::chrono::duration_cast<milliseconds>(options_.timeout).count() << " ms\n";
  return kExitNoReply;
}

std::vector<std::string> WorkstationSession::HandleTcpText(std::string_view chunk) {
  InboundText sorted = SortInbound(chunk);
  for (int i = 0; i < sorted.probes; ++i) {
    // Each probe is answered at once, whichever step is waiting, and the running count is shown.
    SendAll(tcp_.get(), std::string(kProbe));
    out_ << "probe answered (" << ++probesAnswered_ << ")\n";
  }
  for (const auto& hint : sorted.hints) out_ << "hint: " << Shown(hint) << "\n";
  return std::move(sorted.replies);
}

void WorkstationSession::HandleDatagram() {
  std::array<char, 65536> buffer;
  // MSG_DONTWAIT keeps the read from blocking when poll woke for an error alone; got <= 0 then
  // just returns.
  const ssize_t got = recv(udp_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (got <= 0) return;
  // Datagrams carry UTF-8, which is converted to GBK before parsing, like the session's other
  // texts.
  const std::string text =
      Utf8ToGbk(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  if (const auto hint = ParseHintDatagram(text)) {
    out_ << "hint (datagram): " << ShownGbk(*hint) << "\n";
  } else {
    out_ << "unexpected datagram: " << Printable(ShownGbk(text)) << "\n";
  }
}

void WorkstationSession::SendRefresh() {
  // Without a UDP port from the options or the offer, no refresh is sent.
  if (!options_.udpPort) return;
  SendDatagram(udp_.get(), options_.server, *options_.udpPort, std::string(kRefreshDatagram));
}

// The pools that offered the requested products hold request entries for this workstation:
// the exit names every one of them, and the chosen product of the chosen pool.
std::string WorkstationSession::ClaimGroups() const {
  // With offers (QD, P1) and (QS, P1), the groups are ClaimGroup(QD, P1) then ClaimGroup(QS, P1).
  // With no offer stored, only the chosen product of the chosen pool is named.
  std::string groups;
  for (const auto& entry : offered_) groups += ClaimGroup(entry.code, entry.poolId);
  if (offered_.empty()) groups = ClaimGroup(options_.code, options_.poolId);
  return groups;
}

}  // namespace kv::client
