// The web page's HTTP(S) server: libmicrohttpd, its few threads each waiting on epoll, so that no
// thread is held by a slow client. What a client gets before any login is bounded:
//   memory   request line and headers within WebLimits::maxHeaderBytes per connection (their
//            number and size alike; beyond: 431 or closed), a body within maxBodyBytes however
//            it is framed (a declared length beyond: 413; chunks beyond: closed);
//   time     a whole request within requestDeadline (a watchdog shuts the late ones: header
//            bytes or a TLS handshake sent a byte at a time are cut), idleSeconds without traffic;
//   sockets  maxConnections in all and maxConnectionsPerAddress from one address (ConnectionWatch;
//            more are closed at once).
// TLS 1.2 with forward-secret AEAD suites only, and TLS 1.3; plain HTTP to the HTTPS port is told
// to use https:// (PlainHttpGuard). Each request, once read, goes to the handler on the thread
// that read it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "web/ConnectionWatch.h"
#include "web/HttpMessage.h"
#include "web/WebRefusals.h"
#include "web/WebSettings.h"

struct MHD_Daemon;

namespace kv {

// GnuTLS priorities of the HTTPS port: TLS 1.3 as the library offers it; TLS 1.2 with ECDHE key
// exchange and AES-GCM or ChaCha20-Poly1305 only (no static RSA, no CBC, no SHA-1 MACs).
inline constexpr const char* kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:+ECDHE-ECDSA:-CIPHER-ALL:"
    "+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:-MAC-ALL:+AEAD";

class HttpDaemon {
 public:
  using Handler = std::function<WebResponse(const WebRequest&)>;
  struct Tls {
    std::string certificatePem;
    std::string keyPem;
  };

  HttpDaemon(const WebLimits& limits, std::size_t maxConnections, WebRefusals& refusals,
             Handler handler);
  ~HttpDaemon();  // Stop()
  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

  // Listens on `address` (an IPv4 or IPv6 address) and `port` (0: any free port) and serves;
  // false when the address cannot be bound. `tls`: HTTPS with that certificate and key.
  bool Start(const std::string& address, int port, const Tls* tls);
  void Stop();
  int Port() const { return port_; }
  const ConnectionWatch& Watch() const { return watch_; }

  struct Peer;      // one connection's context
  struct Exchange;  // one request's context

 private:
  void RunWatchdog();

  const WebLimits limits_;
  WebRefusals& refusals_;
  const Handler handler_;
  ConnectionWatch watch_;
  bool secure_ = false;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
  std::mutex mutex_;  // guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watchdog_;

  friend struct HttpDaemonCallbacks;
};

}  // namespace kv
