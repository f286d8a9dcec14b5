// One workstation's whole session with a server: it asks for the offer, requests its products
// with "ConnectS", connects to one product of one pool, then stays connected (answering probes,
// showing hints, renewing its requests) until it is told to stop, when it releases the product
// and takes leave. Blocking sockets and poll; progress goes to `out`, failures to `err`.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/client/OfferReply.h"
#include "app/client/UniqueFd.h"

namespace kv::client {

struct SessionOptions {
  in_addr server{};
  in_addr source{.s_addr = htonl(INADDR_ANY)};  // the local address of both sockets
  int tcpPort = 6000;
  std::optional<int> udpPort;  // the server's; learnt from its offer when not given
  int hintPort = 0;            // where server hints arrive; 0: the server's TCP port
  std::string poolId;          // GBK, as are the texts below
  std::string code;
  std::vector<std::string> codes;  // requested with "ConnectS"; at least `code`
  std::string password;
  std::string mac;
  std::string computerName;
  std::chrono::milliseconds timeout{5000};
  std::chrono::milliseconds refreshPeriod{10000};
  bool requestOnly = false;  // stay a waiting workstation: request, but never connect
};

class WorkstationSession {
 public:
  WorkstationSession(SessionOptions options, std::ostream& out, std::ostream& err);

  // Returns the exit status (Commands.h).
  int Run();

 private:
  int Open();
  int QueryOffer();
  int Request();
  int ConnectProduct();
  int Stay();
  void Leave();

  // Sends a command and waits for the reply to it, meanwhile answering probes and showing hints.
  int Exchange(const std::string& command, const std::string& what, std::string& reply);
  // Answers the probes of one TCP read and shows its hints; returns its replies.
  std::vector<std::string> HandleTcpText(std::string_view chunk);
  void HandleDatagram();
  void SendRefresh();
  std::string ClaimGroups() const;

  SessionOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  UniqueFd tcp_;
  UniqueFd udp_;
  std::vector<OfferEntry> offered_;  // codes and pool ids in GBK
  bool requested_ = false;
  bool granted_ = false;
  int probesAnswered_ = 0;
};

}  // namespace kv::client
