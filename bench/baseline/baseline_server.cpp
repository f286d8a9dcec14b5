// kvbaseline: the least a server of this protocol can do, for comparison with kvserverd under the
// same load. One thread, one epoll set, and each read taken as one command by its first byte:
// "V" is answered with "V201401091008", a request "R..." with "C1", a connect "0..." with a fixed
// grant (the bytes of a file: a grant kvserverd gave), a release "2..." and an exit "C..." with
// nothing; a "QXKVSERVER" datagram gets a fixed offer reply: the bytes of a file (a reply kvserverd
// gave, so both servers send the same bytes and the client does the same work for either), or
// else a made-up reply of a chosen size. Nothing else: no registry, no configuration, no timers,
// no history.
//
//   kvbaseline --tcp-port P --udp-port U [--address 127.0.0.1]
//              [--udp-reply-file FILE | --udp-reply-bytes N] [--tcp-grant-file FILE]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/WireWords.h"

namespace {

constexpr std::string_view kVersionReply = kv::wire::kVersionReply;
constexpr std::string_view kRequestAccepted = kv::wire::kRequestAccepted;
constexpr std::string_view kDiscoveryKeyword = kv::wire::kDiscoveryKeyword;

volatile std::sig_atomic_t stopRequested = 0;

struct Options {
  int tcpPort = 0;
  int udpPort = 0;
  std::string address = "127.0.0.1";
  std::size_t udpReplyBytes = 0;
  std::string udpReplyFile;
  std::string tcpGrantFile;
};

struct Replies {
  std::string offer;  // to a discovery datagram
  std::string grant;  // to a connect command
};

bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--tcp-port") {
      options.tcpPort = std::atoi(value);
    } else if (name == "--udp-port") {
      options.udpPort = std::atoi(value);
    } else if (name == "--address") {
      options.address = value;
    } else if (name == "--udp-reply-bytes") {
      options.udpReplyBytes = static_cast<std::size_t>(std::atol(value));
    } else if (name == "--udp-reply-file") {
      options.udpReplyFile = value;
    } else if (name == "--tcp-grant-file") {
      options.tcpGrantFile = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options.tcpPort > 0 && options.udpPort > 0;
}

// An offer reply with one entry, its caption padded so that the whole datagram has `bytes`
// bytes (or the least it can have), so the reply costs what kvserverd's costs on the wire.
std::string PaddedOfferReply(const Options& options) {
  const std::string head = "[QXCBroadCast\001BASELINE\001" + std::to_string(options.tcpPort) +
                           "\001" + std::to_string(options.udpPort) + "]{QD\001";
  const std::string tail = "\001B01\001Baseline\0010\0010\0010}";
  const std::size_t fixed = head.size() + tail.size();
  const std::size_t padding = options.udpReplyBytes > fixed ? options.udpReplyBytes - fixed : 0;
  return head + std::string(padding, 'x') + tail;
}

// A file's raw bytes, nullopt when it cannot be read or is empty.
std::optional<std::string> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad() || bytes.empty()) return std::nullopt;
  return bytes;
}

// The offer from --udp-reply-file, or else the padded made-up one; the grant from
// --tcp-grant-file, or else a grant with no information text. Nullopt when a file cannot be read.
std::optional<Replies> ReadReplies(const Options& options) {
  Replies replies{.offer = PaddedOfferReply(options), .grant = "0\001"};
  for (const auto& [path, reply] : {std::pair{&options.udpReplyFile, &replies.offer},
                                    std::pair{&options.tcpGrantFile, &replies.grant}}) {
    if (path->empty()) continue;
    std::optional<std::string> bytes = FileBytes(*path);
    if (!bytes) {
      std::fprintf(stderr, "kvbaseline: cannot read a reply from %s\n", path->c_str());
      return std::nullopt;
    }
    *reply = std::move(*bytes);
  }
  return replies;
}

void RaiseFdLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int OpenSocket(int type, const Options& options, int port) {
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Accepted connections take TCP_NODELAY from the listener, as kvserverd's do.
  if (type == SOCK_STREAM) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

void Watch(int epoll, int fd, std::uint32_t events = EPOLLIN) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

void AcceptAll(int epoll, int listener) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection that went away before it was taken
    Watch(epoll, fd, EPOLLIN | EPOLLRDHUP);
  }
}

// The reply to a command, by its first byte; empty for none.
std::string_view ReplyTo(char command, const Replies& replies) {
  switch (command) {
    case 'V':
      return kVersionReply;
    case 'R':
      return kRequestAccepted;
    case '0':
      return replies.grant;
    default:
      return {};
  }
}

// Reads as kvserverd reads: the set is level-triggered, so a read shorter than the buffer took
// all there was (more bytes wake the set again), and one that came with the peer's end took the
// last bytes, so the connection is closed without a read that could only find the end.
void ServeConnection(int fd, std::uint32_t events, const Replies& replies) {
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      const std::string_view reply = ReplyTo(buffer[0], replies);
      if (!reply.empty()) send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (static_cast<std::size_t>(got) == buffer.size()) continue;
      if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) close(fd);
      return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    close(fd);  // closing also takes it out of the epoll set
    return;
  }
}

void ServeDatagrams(int fd, const std::string& reply) {
  std::array<char, 65536> buffer;
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      continue;
    }
    if (std::string_view(buffer.data(), static_cast<std::size_t>(got))
            .starts_with(kDiscoveryKeyword)) {
      sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: kvbaseline --tcp-port P --udp-port U [--address 127.0.0.1] "
                 "[--udp-reply-file FILE | --udp-reply-bytes N] [--tcp-grant-file FILE]\n");
    return 1;
  }
  const std::optional<Replies> replies = ReadReplies(options);
  if (!replies) return 1;
  RaiseFdLimit();
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = [](int) { stopRequested = 1; };
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const int listener = OpenSocket(SOCK_STREAM, options, options.tcpPort);
  const int udp = OpenSocket(SOCK_DGRAM, options, options.udpPort);
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (listener < 0 || udp < 0 || epoll < 0) {
    std::fprintf(stderr, "kvbaseline: cannot open the ports: %s\n", std::strerror(errno));
    return 1;
  }
  Watch(epoll, listener);
  Watch(epoll, udp);
  std::printf("kvbaseline: serving on UDP port %d and TCP %s:%d\n", options.udpPort,
              options.address.c_str(), options.tcpPort);
  std::fflush(stdout);

  std::array<epoll_event, 256> events;
  while (!stopRequested) {
    const int ready = epoll_wait(epoll, events.data(), events.size(), -1);
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        AcceptAll(epoll, listener);
      } else if (fd == udp) {
        ServeDatagrams(udp, replies->offer);
      } else {
        ServeConnection(fd, events[i].events, *replies);
      }
    }
  }
  return 0;
}
