/*
 * Runs an HTTP(S) server on libmicrohttpd with a small thread pool, and feeds ConnectionWatch from
 * its callbacks and from a watchdog thread. Notify gives each connection a Peer, holding its
 * address and plain-HTTP guard, and frees it when the connection closes. Access gives each request
 * an Exchange holding headers, query and form fields; Completed frees it. Begin refuses a declared
 * oversize body up front, and Access counts streamed body bytes and calls the handler once the
 * body ends. Stop joins the watchdog before it stops the daemon.
 */
#include "web/HttpDaemon.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "web/PlainHttpGuard.h"

namespace kv {

// The guard's fd is also the descriptor handed to ConnectionWatch.
struct HttpDaemon::Peer {
  std::string address;
  PlainHttpGuard guard;
};

struct HttpDaemon::Exchange {
  WebRequest request;
  MHD_PostProcessor* form = nullptr;
  // Body bytes offered so far, summed over the Access calls, and checked against maxBodyBytes
  // whatever Content-Length said.
  std::size_t bodyBytes = 0;
  bool answered = false;  // a refusal was queued before the body was read
};

namespace {

// Upper bound on pool threads; Start uses fewer when the connection cap is smaller.
constexpr unsigned kThreads = 3;
constexpr unsigned kListenBacklog = 64;
constexpr std::size_t kFormBuffer = 1024;

// "127.0.0.1", "::1"; an IPv4 client of an IPv6 socket as its IPv4 address.
std::string AddressText(const sockaddr* address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size());
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text.data(), text.size());
    } else {
      inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size());
    }
  }
  // An unknown family leaves the buffer zeroed, which gives an empty string.
  return text.data();
}

enum MHD_Result CollectField(void* fields, enum MHD_ValueKind, const char* key, const char* value) {
  // A key with no value, such as a bare query flag, gets an empty string instead of a null.
  static_cast<HttpFields*>(fields)->emplace_back(key, value ? value : "");
  return MHD_YES;
}

// A field of a form body, which may come in pieces (`offset` > 0 continues the last one).
enum MHD_Result CollectFormField(void* fields, enum MHD_ValueKind, const char* key,
                                 const char* filename, const char*, const char*, const char* data,
                                 uint64_t offset, size_t size) {
  auto& params = *static_cast<HttpFields*>(fields);
  if (filename != nullptr) return MHD_YES;  // a file of a multipart form: not ours
  // A new pair starts at offset zero or when the key changes; otherwise the piece is appended to
  // the last value.
  if (offset == 0 || params.empty() || params.back().first != key) params.emplace_back(key, "");
  params.back().second.append(data, size);
  return MHD_YES;
}

enum MHD_Result Queue(MHD_Connection* connection, const WebResponse& response) {
  MHD_Response* reply = MHD_create_response_from_buffer(
      response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
  if (reply == nullptr) return MHD_NO;
  for (const auto& [name, value] : response.headers) {
    MHD_add_response_header(reply, name.c_str(), value.c_str());
  }
  if (!response.contentType.empty()) {
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
  }
  const enum MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
  MHD_destroy_response(reply);
  return queued;
}

std::size_t DeclaredLength(const WebRequest& request) {
  const std::string length = request.Header(MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length.empty()) return 0;
  try {
    // stoull reads a leading number, so "12abc" gives 12; an out-of-range value throws and counts
    // as 0.
    return std::stoull(length);
  } catch (const std::exception&) {
    return 0;  // MHD refuses a malformed length itself
  }
}

}  // namespace

struct HttpDaemonCallbacks {
  // Runs before a connection is accepted. MHD_NO makes libmicrohttpd drop the connection, and
  // Admit has already counted the refusal.
  static enum MHD_Result Admit(void* cls, const sockaddr* address, socklen_t) {
    return static_cast<HttpDaemon*>(cls)->watch_.Admit(AddressText(address)) ? MHD_YES : MHD_NO;
  }

  static void Notify(void* cls, MHD_Connection* connection, void** context,
                     enum MHD_ConnectionNotificationCode code) {
    auto& daemon = *static_cast<HttpDaemon*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      // Before the descriptor is closed: the watchdog no longer touches it.
      std::unique_ptr<HttpDaemon::Peer> peer(static_cast<HttpDaemon::Peer*>(*context));
      // A Peer exists only for connections that went through Opened, so Closed gets the same
      // connection pointer as its key.
      if (peer) daemon.watch_.Closed(connection);
      *context = nullptr;
      return;
    }
    auto peer = std::make_unique<HttpDaemon::Peer>();
    const MHD_ConnectionInfo* fd =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* address =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    peer->guard.fd = fd ? fd->connect_fd : -1;
    peer->address = address ? AddressText(address->client_addr) : std::string();
    if (daemon.secure_) {
      const MHD_ConnectionInfo* tls =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
      if (tls && tls->tls_session) {
        // The guard is installed only on TLS sessions, so plain HTTP that reaches the HTTPS port
        // can be answered by it.
        InstallPlainHttpGuard(static_cast<gnutls_session_t>(tls->tls_session), peer->guard);
      }
    }
    // Registers the descriptor so the watchdog can shut it; the Peer becomes the socket context
    // that Begin reads later.
    daemon.watch_.Opened(connection, peer->guard.fd, peer->address);
    *context = peer.release();
  }

  static void Completed(void* cls, MHD_Connection* connection, void** context,
                        enum MHD_RequestTerminationCode) {
    // Takes back the Exchange released in Begin, so it is freed however the request ended.
    std::unique_ptr<HttpDaemon::Exchange> exchange(static_cast<HttpDaemon::Exchange*>(*context));
    *context = nullptr;
    if (exchange && exchange->form) MHD_destroy_post_processor(exchange->form);
    // Restarts the deadline, now for the next request on a kept-alive connection.
    static_cast<HttpDaemon*>(cls)->watch_.ResponseDone(connection);
  }

  static enum MHD_Result Access(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char*, const char* data, size_t* dataSize,
                                void** context) {
    auto& daemon = *static_cast<HttpDaemon*>(cls);
    auto* exchange = static_cast<HttpDaemon::Exchange*>(*context);
    // A null context marks a request's first call, made once its headers are read.
    if (exchange == nullptr) return Begin(daemon, connection, url, method, context);
    if (*dataSize != 0) {
      exchange->bodyBytes += *dataSize;
      if (exchange->answered) {  // the refusal is on its way; the rest is not read
        *dataSize = 0;
        return MHD_YES;
      }
      // Example: with maxBodyBytes 1000 and no declared length, chunks of 600 and 500 make 1100 on
      // the second, and the connection is closed.
      if (exchange->bodyBytes > daemon.limits_.maxBodyBytes) {
        daemon.refusals_.Count(WebRefusal::kTooLarge);
        return MHD_NO;  // closes the connection: the body is not read further
      }
      // With no post processor the body is not a parsed form: its bytes are counted and dropped.
      if (exchange->form && MHD_post_process(exchange->form, data, *dataSize) != MHD_YES) {
        return MHD_NO;
      }
      *dataSize = 0;
      return MHD_YES;
    }
    // The final call of a refused request: its 413 is already queued, so nothing more is sent.
    if (exchange->answered) return MHD_YES;
    if (exchange->form) {
      MHD_destroy_post_processor(exchange->form);  // hands over the last field
      exchange->form = nullptr;
    }
    // Pauses the deadline while the handler runs, so slow work is not taken for a slow client.
    daemon.watch_.RequestRead(connection);
    WebResponse response;
    try {
      response = daemon.handler_(exchange->request);
    } catch (const std::exception&) {
      // A std::exception from the handler becomes an empty 500 instead of unwinding into
      // libmicrohttpd.
      response = WebResponse{.status = 500, .contentType = "text/plain; charset=utf-8"};
    }
    return Queue(connection, response);
  }

  // The first call for a request: its headers are in.
  static enum MHD_Result Begin(HttpDaemon& daemon, MHD_Connection* connection, const char* url,
                               const char* method, void** context) {
    auto exchange = std::make_unique<HttpDaemon::Exchange>();
    WebRequest& request = exchange->request;
    request.method = method;
    request.path = url;
    request.secure = daemon.secure_;
    const MHD_ConnectionInfo* socket =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (socket && socket->socket_context) {
      request.remoteAddress = static_cast<HttpDaemon::Peer*>(socket->socket_context)->address;
    }
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectField, &request.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectField, &request.params);
    *context = exchange.get();
    if (DeclaredLength(request) > daemon.limits_.maxBodyBytes) {
      daemon.refusals_.Count(WebRefusal::kTooLarge);
      // Ownership passes to the context at release, and Completed frees it.
      exchange.release()->answered = true;
      // The refused request's deadline stops here, since its body will not be read to the end.
      daemon.watch_.RequestRead(connection);
      return Queue(connection, WebResponse{.status = 413,
                                           .contentType = "text/plain; charset=utf-8",
                                           .body = "请求内容过大。\n"});
    }
    exchange->form =
        MHD_create_post_processor(connection, kFormBuffer, CollectFormField, &request.params);
    exchange.release();
    return MHD_YES;
  }
};

HttpDaemon::HttpDaemon(const WebLimits& limits, std::size_t maxConnections, WebRefusals& refusals,
                       Handler handler)
    : limits_(limits),
      refusals_(refusals),
      handler_(std::move(handler)),
      watch_(limits, maxConnections, refusals) {}

HttpDaemon::~HttpDaemon() { Stop(); }

bool HttpDaemon::Start(const std::string& address, int port, const Tls* tls) {
  if (daemon_) return true;
  sockaddr_storage bind{};
  const bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(bind);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) != 1) return false;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(bind);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return false;
  }
  secure_ = tls != nullptr;
  // One thread per allowed connection up to kThreads: a cap of 2 gives 2 threads, and a cap of 0
  // still gives 1.
  const auto threads =
      static_cast<unsigned>(std::clamp<std::size_t>(watch_.MaxConnections(), 1, kThreads));
  // libmicrohttpd's own caps stand behind ConnectionWatch's, a little above them, so that a
  // connection beyond ours is accepted and closed at once (and counted) instead of waiting
  // unseen in the listen queue.
  const auto connections = static_cast<unsigned>(watch_.MaxConnections() + threads);
  // Example: maxConnections 64 and 3 threads give 67 to libmicrohttpd; a per-address cap of 4
  // gives 7.
  const auto perAddress = static_cast<unsigned>(limits_.maxConnectionsPerAddress + threads);
  // poll(2), not epoll: libmicrohttpd 0.9.75 in epoll mode spins while a TLS handshake is
  // incomplete (a ClientHello sent a byte every half second cost a core's quarter), and the few
  // connections allowed here make poll's cost nothing.
  unsigned flags = MHD_USE_POLL_INTERNAL_THREAD;
  if (v6) flags |= MHD_USE_IPv6;
  if (secure_) flags |= MHD_USE_TLS;
  // Builds one entry of the array passed through MHD_OPTION_ARRAY, filling value or pointer as
  // each option expects.
  const auto option = [](MHD_OPTION name, intptr_t value, void* pointer = nullptr) {
    return MHD_OptionItem{.option = name, .value = value, .ptr_value = pointer};
  };
  // The memory limit bounds request line and headers, and the timeout closes idle connections. The
  // two notify callbacks attach and free the Peer and Exchange contexts.
  std::vector<MHD_OptionItem> options{
      option(MHD_OPTION_SOCK_ADDR, 0, &bind),
      option(MHD_OPTION_THREAD_POOL_SIZE, threads),
      option(MHD_OPTION_CONNECTION_LIMIT, connections),
      option(MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddress),
      option(MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits_.maxHeaderBytes)),
      option(MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds),
      option(MHD_OPTION_LISTEN_BACKLOG_SIZE, kListenBacklog),
      option(MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&HttpDaemonCallbacks::Notify),
             this),
      option(MHD_OPTION_NOTIFY_COMPLETED,
             reinterpret_cast<intptr_t>(&HttpDaemonCallbacks::Completed), this),
  };
  if (secure_) {
    // HTTPS options are added only in TLS mode, before the array's closing MHD_OPTION_END.
    options.push_back(
        option(MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls->certificatePem.c_str())));
    options.push_back(option(MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls->keyPem.c_str())));
    options.push_back(option(MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)));
  }
  options.push_back(option(MHD_OPTION_END, 0));
  // The trailing MHD_OPTION_END closes the variadic list; the array carries its own end marker.
  daemon_ = MHD_start_daemon(flags, static_cast<uint16_t>(port), &HttpDaemonCallbacks::Admit, this,
                             &HttpDaemonCallbacks::Access, this, MHD_OPTION_ARRAY, options.data(),
                             MHD_OPTION_END);
  if (!daemon_) return false;
  const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  // Reads back the bound port, which matters when port 0 asked for any free port.
  port_ = bound ? bound->port : port;
  {
    std::lock_guard lock(mutex_);
    // Reset so that a Start after Stop runs its watchdog again.
    stopping_ = false;
  }
  watchdog_ = std::thread([this] { RunWatchdog(); });
  return true;
}

void HttpDaemon::Stop() {
  if (!daemon_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The watchdog is joined before the daemon stops, so ShutOverdue does not touch descriptors of a
  // stopped daemon.
  if (watchdog_.joinable()) watchdog_.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  port_ = 0;
}

void HttpDaemon::RunWatchdog() {
  // Often enough that a deadline is kept to within a quarter of itself.
  const auto tick = std::clamp<std::chrono::milliseconds>(
      limits_.requestDeadline / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(250));
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, tick, [this] { return stopping_; })) {
    // The lock is released while sockets are shut, so Stop can set stopping_ without waiting for
    // the watch's own mutex.
    lock.unlock();
    watch_.ShutOverdue();
    lock.lock();
  }
}

}  // namespace kv
