// A connection for benchmarks and fuzz targets that keeps nothing of what is written on it, only
// how much, so that a long run does not grow. A fuzz target asks for the text to be turned into
// the link's bytes first, as a real connection does, so that every text the server writes goes
// through that conversion too.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/TextCodec.h"
#include "model/Connection.h"

namespace kv {

class DiscardingConnection final : public Connection {
 public:
  enum class Bytes { kAsWritten, kOnTheLink };

  explicit DiscardingConnection(PeerId peer, Bytes bytes = Bytes::kAsWritten)
      : peer_(std::move(peer)), bytes_(bytes) {}
  const PeerId& Peer() const override { return peer_; }
  void Write(std::string_view gbkText) override {
    ++writes;
    bytesWritten += bytes_ == Bytes::kOnTheLink ? GbkToTcpBytes(gbkText).size() : gbkText.size();
  }

  long writes = 0;
  std::size_t bytesWritten = 0;

 private:
  PeerId peer_;
  Bytes bytes_;
};

}  // namespace kv
