// A TCP connection as the model sees it: who is at the other end, and a way to write a text on
// it. The listener owns connections; the registry keeps weak references only, so a connection
// that is gone is never touched.
#pragma once

#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace kv {

struct PeerId {
  std::string addr;  // dotted IPv4 text: the workstation's key in the registry
  int port = 0;
  // The peer key that names one connection: address, "-", port.
  std::string Key() const { return addr + "-" + std::to_string(port); }
};

// A peer's key as text for a lookup, written in place: no allocation for a dotted address.
class PeerKeyText {
 public:
  explicit PeerKeyText(const PeerId& peer) {
    if (peer.addr.size() + 1 + kPortDigits > text_.size()) {
      long_ = peer.Key();
      return;
    }
    char* at = peer.addr.copy(text_.data(), peer.addr.size()) + text_.data();
    *at++ = '-';
    at = std::to_chars(at, text_.data() + text_.size(), peer.port).ptr;
    size_ = static_cast<std::size_t>(at - text_.data());
  }
  std::string_view View() const {
    return long_.empty() ? std::string_view(text_.data(), size_) : std::string_view(long_);
  }

 private:
  static constexpr std::size_t kPortDigits = 11;  // any int, sign included
  std::array<char, 40> text_;
  std::size_t size_ = 0;
  std::string long_;  // an address too long for text_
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
