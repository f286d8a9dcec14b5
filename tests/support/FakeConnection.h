// A connection for tests of the registry, the handlers and the refresh scan: it records what is
// written on it and how often the server let it go.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/WireWords.h"
#include "model/Connection.h"

namespace kv {

class FakeConnection final : public Connection {
 public:
  explicit FakeConnection(PeerId peer) : peer_(std::move(peer)) {}
  const PeerId& Peer() const override { return peer_; }
  void Write(std::string_view gbkText) override { written.emplace_back(gbkText); }
  // A real connection closes its socket and tells the registry.
  void Disconnect() override { ++disconnects; }

  int Probes() const {
    return static_cast<int>(std::count(written.begin(), written.end(), wire::kProbe));
  }

  std::vector<std::string> written;
  int disconnects = 0;

 private:
  PeerId peer_;
};

}  // namespace kv
