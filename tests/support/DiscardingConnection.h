// A connection for benchmarks and fuzz targets that keeps nothing of what is written on it, only
// how much, so that a long run does not grow.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "model/Connection.h"

namespace kv {

class DiscardingConnection final : public Connection {
 public:
  explicit DiscardingConnection(PeerId peer) : peer_(std::move(peer)) {}
  const PeerId& Peer() const override { return peer_; }
  void Write(std::string_view gbkText) override {
    ++writes;
    bytesWritten += gbkText.size();
  }

  long writes = 0;
  std::size_t bytesWritten = 0;

 private:
  PeerId peer_;
};

}  // namespace kv
