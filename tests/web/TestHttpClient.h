// A small HTTP/1.1 client for the web tests, over a socket of its own so that tests can also send
// what no browser would (endless headers, a byte at a time, plain HTTP to the HTTPS port): each
// request on a new connection ("Connection: close"), optionally over TLS (GnuTLS, any
// certificate accepted). Every read gives up after a few seconds, so that a test never hangs.
#pragma once

#include <gnutls/gnutls.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

using TestFields = std::vector<std::pair<std::string, std::string>>;

struct TestReply {
  int status = 0;
  TestFields headers;
  std::string body;

  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// One connection to 127.0.0.1 (or `from`'s address of 127.0.0.0/8 as its source).
class TestConnection {
 public:
  // `tlsPriorities`: a GnuTLS priority string, or nullptr for plain TCP.
  TestConnection(int port, const char* from = "127.0.0.1", const char* tlsPriorities = nullptr);
  ~TestConnection();
  TestConnection(const TestConnection&) = delete;
  TestConnection& operator=(const TestConnection&) = delete;

  bool Connected() const { return connected_; }
  // Whether the TLS handshake succeeded (always true without TLS once connected).
  bool Secure() const { return handshaken_; }
  // False once the server has closed or reset the connection.
  bool Send(std::string_view bytes);
  // What arrives until the server closes (or `timeout` passes: then `closed` is false).
  std::string ReadAll(std::chrono::milliseconds timeout, bool* closed = nullptr);
  // One whole reply, the connection left open; nothing when none came within `timeout`.
  std::optional<TestReply> ReadReply(std::chrono::milliseconds timeout);
  // Whether the server closed the connection within `timeout`.
  bool ClosedWithin(std::chrono::milliseconds timeout);
  int Fd() const { return fd_; }

 private:
  long Receive(char* data, std::size_t size);

  int fd_ = -1;
  bool connected_ = false;
  bool handshaken_ = false;
  gnutls_session_t tls_ = nullptr;
  gnutls_certificate_credentials_t credentials_ = nullptr;
};

class TestHttpClient {
 public:
  explicit TestHttpClient(int port, const char* tlsPriorities = nullptr)
      : port_(port), tls_(tlsPriorities) {}

  void SetBasicAuth(const std::string& user, const std::string& password);
  // The Host header sent unless a request names its own ("127.0.0.1:PORT" by default).
  void SetHost(std::string host) { host_ = std::move(host); }
  void SetSource(const char* from) { from_ = from; }

  std::optional<TestReply> Get(const std::string& path, const TestFields& headers = {});
  std::optional<TestReply> Post(const std::string& path, const TestFields& headers,
                                const TestFields& form);
  std::optional<TestReply> Post(const std::string& path, const TestFields& form) {
    return Post(path, {}, form);
  }
  // Any request; the reply when one came whole.
  std::optional<TestReply> Request(const std::string& method, const std::string& path,
                                   const TestFields& headers, const std::string& body);

 private:
  int port_;
  const char* tls_;
  const char* from_ = "127.0.0.1";
  std::string host_;
  std::string authorization_;
};

// The reply in `bytes` (status line, headers, body), or nothing when it is not a whole one.
std::optional<TestReply> ParseTestReply(const std::string& bytes);
std::string FormEncode(const TestFields& fields);

}  // namespace kv
