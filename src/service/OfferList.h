// The offer side of discovery, shared by the TCP "R" command and the UDP discovery datagrams:
// the offer list built for a request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "service/Messages.h"
#include "service/ServerContext.h"

namespace kv {

class ConfigSnapshot;

// What a reply with an offer list reserves at first: the header and a few pools' entries.
inline constexpr std::size_t kOfferReplyReserve = 1024;

// A requested product that some pool offers the workstation, but whose seats are all in use in
// every pool that does: the code as the workstation sent it, and the first of those pools.
struct FullProduct {
  std::string code;
  std::string poolId;  // trimmed
  bool operator==(const FullProduct&) const = default;
};

// Appends the offer list for `request` to `out` (which may hold the reply's start already) and
// returns its length, 0 when nothing is offered; a "CLIENTTEST" request is a test request.
// Rewrites request.productCodes to the codes offered, once per entry. `full`, when given, gains
// the products of a request that is no test whose offering pools are all full.
std::size_t AppendOffer(const ServerContext& ctx, const ConfigSnapshot& config,
                        OfferRequest& request, std::string& out,
                        std::vector<FullProduct>* full = nullptr);
// What AppendOffer would append, without writing it: its length, and the same rewrite of
// request.productCodes and the same `full`.
std::size_t OfferLength(const ServerContext& ctx, const ConfigSnapshot& config,
                        OfferRequest& request, std::vector<FullProduct>* full = nullptr);

// What a discovery or connection request costs its source's budget: one token, and one more per
// KiB of request and reply.
double DiscoveryCost(std::size_t requestBytes, std::size_t replyBytes);

}  // namespace kv
