// A workstation of the "discover" load mode: it sends a discovery datagram from its own
// address, waits for the offer reply, and sends the next.
#pragma once

#include <netinet/in.h>

#include <string>

#include "app/client/LoadContext.h"
#include "app/client/LoadHost.h"
#include "app/client/UniqueFd.h"

namespace kv::client {

class DatagramWorkstation final : public LoadHost {
 public:
  DatagramWorkstation(LoadContext& context, std::size_t index, in_addr address);

  void Start() override;
  void OnReady(std::uint32_t events) override;
  void OnWake() override;
  void Finish(LoadStats&) const override {}

 private:
  void SendDiscovery();
  void HandleDatagram(std::string_view bytes);

  LoadContext& context_;
  const LoadOptions& options_;
  std::size_t index_;
  in_addr address_;
  std::string datagram_;  // UTF-8, as it goes on the wire
  UniqueFd fd_;
  bool awaiting_ = false;
  LoadClock::time_point sent_;
};

}  // namespace kv::client
