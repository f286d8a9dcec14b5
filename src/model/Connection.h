// A TCP connection as the model sees it: who is at the other end, and a way to write a text on
// it. The listener owns connections; the registry keeps weak references only, so a connection
// that is gone is never touched.
#pragma once

#include <string>
#include <string_view>

namespace kv {

struct PeerId {
  std::string addr;  // dotted IPv4 text: the workstation's key in the registry
  int port = 0;
  // The peer key that names one connection: address, "-", port.
  std::string Key() const { return addr + "-" + std::to_string(port); }
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual const PeerId& Peer() const = 0;
  // Writes a GBK text in the link's single-byte form. Does nothing once the connection is closed.
  virtual void Write(std::string_view gbkText) = 0;
  // Ends the connection from the server's side (the registry let it go, or the administrator
  // freed its seat): the link is closed and the registry told, as for a lost link. The
  // workstation sees its link end and knows that it must ask again.
  virtual void Disconnect() {}
};

}  // namespace kv
