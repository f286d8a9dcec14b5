// Plain HTTP sent to the HTTPS port: instead of a TLS handshake error (an empty reply in the
// browser), the client is told in plain HTTP to use https://. Installed on a connection's TLS
// session before its handshake: it reads the first bytes itself, and when they are not a TLS
// handshake record it answers 400 with that advice and ends the handshake with an error, so the
// server closes the connection.
#pragma once

#include <gnutls/gnutls.h>

#include <string>

namespace kv {

struct PlainHttpGuard {
  int fd = -1;
  bool decided = false;  // the first bytes have been seen
};

// `guard` must outlive the session's use (it lives in the connection's context).
void InstallPlainHttpGuard(gnutls_session_t session, PlainHttpGuard& guard);

// The reply to plain HTTP on the HTTPS port, a whole HTTP/1.1 response.
std::string PlainHttpOnHttpsReply();

}  // namespace kv
