/*
 * Talks HTTP/1.1 to the server under test over a raw socket, optionally wrapped in a GnuTLS client
 * session. TestConnection owns both: the constructor binds, connects, sets five-second socket
 * timeouts and handshakes, and later reads and writes go through Receive or Send, which pick plain
 * socket calls or GnuTLS records. TestHttpClient opens one TestConnection per request, reads until
 * the server closes and hands the bytes to ParseTestReply.
 */
#include "TestHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "web/HttpMessage.h"

namespace kv {
namespace {

constexpr std::chrono::seconds kPatience{5};

// Characters go through unsigned char because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Poll also reports hang-up and error as ready, so a closed peer counts as readable and the next
// Receive returns 0 or -1; false on timeout.
bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
  return poll(&wanted, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

// First header whose name matches case-insensitively; an empty string both for a missing header
// and an empty value, which HasHeader tells apart.
std::string TestReply::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (Lower(key) == Lower(name)) return value;
  }
  return {};
}

bool TestReply::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& field) { return Lower(field.first) == Lower(name); });
}

// Binding to `from` before connecting makes the server see that loopback address as the client; if
// bind or connect fails, Connected stays false and nothing else is set up.
TestConnection::TestConnection(int port, const char* from, const char* tlsPriorities) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  if (!connected_) return;
  timeval patience{.tv_sec = kPatience.count(), .tv_usec = 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  if (tlsPriorities == nullptr) {
    handshaken_ = true;
    return;
  }
  // No verification is configured on the credentials, so the handshake accepts whatever
  // certificate the server presents.
  gnutls_certificate_allocate_credentials(&credentials_);
  gnutls_init(&tls_, GNUTLS_CLIENT);
  gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, credentials_);
  gnutls_priority_set_direct(tls_, tlsPriorities, nullptr);
  gnutls_transport_set_int(tls_, fd_);
  gnutls_handshake_set_timeout(tls_, 5000);
  int result = 0;
  // Non-fatal results such as GNUTLS_E_AGAIN retry the handshake; the first fatal error ends it
  // and leaves Secure false.
  do {
    result = gnutls_handshake(tls_);
  } while (result < 0 && gnutls_error_is_fatal(result) == 0);
  handshaken_ = result >= 0;
}

TestConnection::~TestConnection() {
  if (tls_) gnutls_deinit(tls_);
  if (credentials_) gnutls_certificate_free_credentials(credentials_);
  if (fd_ >= 0) close(fd_);
}

// Loops over partial writes; MSG_NOSIGNAL makes writing to a closed peer return an error instead
// of raising SIGPIPE.
bool TestConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = tls_ ? gnutls_record_send(tls_, bytes.data(), bytes.size())
                           : send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Returns the byte count, 0 when the peer closed, or -1 on error; GnuTLS retry codes are read
// again and any other GnuTLS error becomes -1.
long TestConnection::Receive(char* data, std::size_t size) {
  if (!tls_) return recv(fd_, data, size, 0);
  long got = 0;
  do {
    got = gnutls_record_recv(tls_, data, size);
  } while (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED);
  return got < 0 ? -1 : got;
}

std::string TestConnection::ReadAll(std::chrono::milliseconds timeout, bool* closed) {
  std::string bytes;
  std::array<char, 16384> buffer{};
  const auto end = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // GnuTLS may already hold decrypted bytes that poll on the socket cannot see, so those are
    // read without waiting.
    const bool pending = tls_ && gnutls_record_check_pending(tls_) > 0;
    if (!pending && !WaitReadable(fd_, std::max(left, std::chrono::milliseconds(0)))) break;
    const long got = Receive(buffer.data(), buffer.size());
    // A close or a receive error both end the loop and are reported through `closed`.
    if (got <= 0) {
      ended = true;
    } else {
      bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  if (closed) *closed = ended;
  return bytes;
}

std::optional<TestReply> TestConnection::ReadReply(std::chrono::milliseconds timeout) {
  std::string bytes;
  std::array<char, 16384> buffer{};
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // A reply counts as whole once it has a Content-Length and that many body bytes; one without
    // the header is returned only when the connection ends.
    if (auto reply = ParseTestReply(bytes); reply && reply->HasHeader("Content-Length")) {
      return reply;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    const bool pending = tls_ && gnutls_record_check_pending(tls_) > 0;
    // Unlike ReadAll, an expired deadline with nothing buffered gives nothing even if bytes are
    // already waiting on the socket.
    if (!pending && (left.count() <= 0 || !WaitReadable(fd_, left))) return std::nullopt;
    const long got = Receive(buffer.data(), buffer.size());
    if (got <= 0) return ParseTestReply(bytes);
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

bool TestConnection::ClosedWithin(std::chrono::milliseconds timeout) {
  bool closed = false;
  ReadAll(timeout, &closed);
  return closed;
}

void TestHttpClient::SetBasicAuth(const std::string& user, const std::string& password) {
  const std::string pair = user + ":" + password;
  // The encoded length counts a terminating nul, which the resize cuts off; user "a" and password
  // "b" give "a:b", encoded as "YTpi".
  std::string encoded(sodium_base64_ENCODED_LEN(pair.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(pair.data()), pair.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  authorization_ = "Basic " + encoded;
}

std::optional<TestReply> TestHttpClient::Get(const std::string& path, const TestFields& headers) {
  return Request("GET", path, headers, "");
}

std::optional<TestReply> TestHttpClient::Post(const std::string& path, const TestFields& headers,
                                              const TestFields& form) {
  TestFields all = headers;
  all.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return Request("POST", path, all, FormEncode(form));
}

std::optional<TestReply> TestHttpClient::Request(const std::string& method, const std::string& path,
                                                 const TestFields& headers,
                                                 const std::string& body) {
  TestConnection connection(port_, from_, tls_);
  if (!connection.Connected() || !connection.Secure()) return std::nullopt;
  HttpFields fields(headers.begin(), headers.end());
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  // Host and Authorization are added only when the caller's headers lack them, and go before the
  // caller's own.
  if (!HasField(fields, "Host")) {
    request += "Host: " + (host_.empty() ? "127.0.0.1:" + std::to_string(port_) : host_) + "\r\n";
  }
  if (!authorization_.empty() && !HasField(fields, "Authorization")) {
    request += "Authorization: " + authorization_ + "\r\n";
  }
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // A POST always carries Content-Length, 0 for an empty form; other methods only with a body.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "Connection: close\r\n\r\n" + body;
  if (!connection.Send(request)) return std::nullopt;
  // Connection: close lets ReadAll stop at the server's close; the bytes read within kPatience are
  // parsed even when it did not close.
  return ParseTestReply(connection.ReadAll(kPatience));
}

std::optional<TestReply> ParseTestReply(const std::string& bytes) {
  const auto headEnd = bytes.find("\r\n\r\n");
  if (!bytes.starts_with("HTTP/1.") || headEnd == std::string::npos) return std::nullopt;
  TestReply reply;
  // The status is the number after the first space, e.g. 404 from "HTTP/1.1 404 Not Found".
  reply.status = std::atoi(bytes.c_str() + bytes.find(' ') + 1);
  std::size_t line = bytes.find("\r\n") + 2;
  while (line < headEnd) {
    const auto end = bytes.find("\r\n", line);
    const std::string field = bytes.substr(line, end - line);
    const auto colon = field.find(':');
    if (colon != std::string::npos) {
      // Leading spaces of the value are skipped, so "Content-Length:  12" gives "12"; lines
      // without a colon are dropped.
      const auto value = field.find_first_not_of(' ', colon + 1);
      reply.headers.emplace_back(field.substr(0, colon),
                                 value == std::string::npos ? "" : field.substr(value));
    }
    line = end + 2;
  }
  reply.body = bytes.substr(headEnd + 4);
  // A body shorter than Content-Length is not whole; a longer one is cut, so length 5 with body
  // "helloXYZ" gives "hello".
  if (const std::string length = reply.Header("Content-Length"); !length.empty()) {
    if (reply.body.size() < std::stoul(length)) return std::nullopt;
    reply.body.resize(std::stoul(length));
  }
  return reply;
}

// Percent-encodes every byte except letters, digits and - _ . ~ as uppercase hex, spaces included,
// and joins pairs with & in their given order: {"a b", "x&y"} gives "a%20b=x%26y".
std::string FormEncode(const TestFields& fields) {
  std::string encoded;
  const auto escape = [&](const std::string& text) {
    for (const unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        encoded += static_cast<char>(c);
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
  };
  for (const auto& [name, value] : fields) {
    if (!encoded.empty()) encoded += '&';
    escape(name);
    encoded += '=';
    escape(value);
  }
  return encoded;
}

}  // namespace kv
