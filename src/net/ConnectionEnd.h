// Why a workstation's TCP connection ended. Every end goes through one path
// (TcpConnection::End), which closes the socket and tells the registry exactly once.
#pragma once

namespace kv {

enum class ConnectionEnd {
  kClosedByPeer,    // end of stream or a read error
  kWriteFailed,     // a write to the workstation failed
  kOverfull,        // the workstation left too much unsent output unread
  kIdle,            // nothing was read or written for the idle timeout
  kSilentAtStart,   // nothing arrived within the first minute
  kDisconnected,    // the server let it go (a refresh scan, the administrator)
  kServiceStopped,  // the service is shutting down
};

const char* ConnectionEndText(ConnectionEnd end);

}  // namespace kv
