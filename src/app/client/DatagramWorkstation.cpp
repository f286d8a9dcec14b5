/*
 * Drives one synthetic workstation of the discover load. Start opens a UDP socket bound to the
 * workstation's own address and connected to the server. Each discovery datagram is followed by a
 * wait that ends in a reply (OnReady, HandleDatagram) or a wake (OnWake). SendDiscovery then sends
 * the next one while the context still hands out operations. awaiting_ marks a datagram actually
 * in flight, so only real waits count as timeouts.
 */
#include "app/client/DatagramWorkstation.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "app/client/ClientMessages.h"
#include "app/client/LoopbackHosts.h"
#include "app/client/OfferReply.h"
#include "app/client/Sockets.h"
#include "core/TextCodec.h"

namespace kv::client {

DatagramWorkstation::DatagramWorkstation(LoadContext& context, std::size_t index, in_addr address)
    : context_(context), options_(context.Options()), index_(index), address_(address) {
  // Built once: the text is assembled in GBK and kept as UTF-8, the form sent with every
  // discovery.
  datagram_ = GbkToUtf8(RequestText(options_.test ? kTestKeyword : kDiscoveryKeyword,
                                    SyntheticComputerName(address), SyntheticMac(address),
                                    JoinFields(options_.codes)));
}

void DatagramWorkstation::Start() {
  // Connected, so that only the server's replies arrive and send() needs no address.
  fd_ = UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Port 0 lets the system pick a free port on the workstation's own address.
  const sockaddr_in local = SocketAddress(address_, 0);
  const sockaddr_in server = SocketAddress(options_.server, options_.udpPort);
  const bool ready =
      fd_.valid() &&
      bind(fd_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      connect(fd_.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
  if (!ready) {
    ++context_.Stats().setupFailures;
    fd_.Reset();
    // SetupFinished is reported on the failure path as well as after a successful Watch.
    context_.SetupFinished();
    return;
  }
  context_.Watch(fd_.get(), index_, EPOLLIN);
  context_.SetupFinished();
  SendDiscovery();
}

void DatagramWorkstation::SendDiscovery() {
  awaiting_ = false;
  // With no operation left, the pending wake is cancelled and the workstation goes quiet.
  if (!context_.TakeOperation()) {
    context_.CancelWake(index_);
    return;
  }
  sent_ = context_.Now();
  if (send(fd_.get(), datagram_.data(), datagram_.size(), MSG_DONTWAIT) < 0) {
    ++context_.Stats().errors;
    // A failed send leaves awaiting_ false, so the retry wake is not counted as a timeout.
    context_.WakeAfter(index_, kLoadRetryPause);
    return;
  }
  awaiting_ = true;
  context_.WakeAfter(index_, options_.timeout);
}

void DatagramWorkstation::OnReady(std::uint32_t) {
  static std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (got >= 0) {
      HandleDatagram(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      continue;
    }
    // Datagrams are read until none is queued, then control returns to the event loop.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == EINTR) continue;
    // ICMP port unreachable of an earlier datagram: nobody serves that port.
    ++context_.Stats().errors;
    awaiting_ = false;
    context_.WakeAfter(index_, kLoadRetryPause);
  }
}

void DatagramWorkstation::HandleDatagram(std::string_view bytes) {
  if (!awaiting_) return;  // a late reply to a datagram already counted as timed out
  if (ParseOfferReply(Utf8ToGbk(bytes))) {
    context_.Stats().AddOperation(context_.Now() - sent_);
  } else {
    ++context_.Stats().protocolErrors;
  }
  SendDiscovery();
}

void DatagramWorkstation::OnWake() {
  if (awaiting_) ++context_.Stats().timeouts;
  SendDiscovery();
}

}  // namespace kv::client
