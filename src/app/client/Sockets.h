// Plain POSIX socket helpers of the workstation side: IPv4 only, as the system is.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/client/UniqueFd.h"
#include "core/Status.h"

namespace kv::client {

std::string ErrnoText(int error);

// A dotted address, or a host name resolved to its first IPv4 address.
std::optional<in_addr> ResolveIPv4(const std::string& host);
std::string AddressText(in_addr address);
bool IsLoopback(in_addr address);
sockaddr_in SocketAddress(in_addr address, int port);

Status SetNonBlocking(int fd);
void SetNoDelay(int fd);

// Raises the soft limit of open files to the hard limit; returns the limit now in force.
long RaiseFdLimit();

// A blocking TCP connection to server:port from local address `source` (any: the system
// chooses), given up after `timeout`.
Status ConnectTcp(in_addr server, int port, std::chrono::milliseconds timeout, UniqueFd& out,
                  in_addr source = in_addr{.s_addr = htonl(INADDR_ANY)});

// Writes all of `bytes` on a blocking socket.
Status SendAll(int fd, std::string_view bytes);

// One read of a blocking socket, waiting at most `timeout`: the bytes read, "" when the peer
// closed, nullopt on timeout or interruption (errno tells which), or an error.
Status ReceiveChunk(int fd, std::chrono::milliseconds timeout, std::optional<std::string>& out);

// A UDP socket bound to address:port (port 0: any), optionally allowed to broadcast.
Status OpenUdp(in_addr address, int port, bool broadcast, UniqueFd& out);

Status SendDatagram(int fd, in_addr to, int port, std::string_view bytes);

}  // namespace kv::client
