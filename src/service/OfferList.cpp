#include "service/OfferList.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/ConfigSnapshot.h"
#include "core/Fields.h"
#include "core/TextUtil.h"
#include "core/WireWords.h"
#include "model/PoolInventory.h"
#include "model/SeatCount.h"
#include "service/TcpCommands.h"

namespace kv {

namespace {

// What an offer entry tells the workstation about access to the pool: '0' open, '1' the
// connect command must carry the pool's password, '2' the pool refuses the workstation's MAC.
char AccessState(const ConfigSnapshot& config, const PoolRecord& pool, std::string_view mac) {
  char state = '0';
  if (!config.ServerPassword(pool.PoolId).empty()) state = '1';
  if (!config.IsMacAllowed(pool.PoolId, mac)) state = '2';
  return state;
}

// A workstation names the pools it already uses as one run of ids; any occurrence counts.
bool IsExcluded(const PoolRecord& pool, std::string_view excludedPools) {
  const std::string_view id = Trim(pool.PoolId);
  return !id.empty() && excludedPools.find(id) != std::string_view::npos;
}

// Where offer entries go: into the text of a reply, or only into a count of its bytes (a
// connection request is answered with a word, and its offer is only weighed).
struct OfferText {
  std::string& text;
  void Add(std::string_view part) { text += part; }
  void Add(char c) { text += c; }
};
struct OfferBytes {
  std::size_t count = 0;
  void Add(std::string_view part) { count += part.size(); }
  void Add(char) { ++count; }
};

template <typename Sink>
void AppendOfferEntry(Sink& sink, std::string_view code, const PoolRecord& pool,
                      const ProductRecord& product, char state) {
  char inUse[16];
  const auto digits = std::to_chars(std::begin(inUse), std::end(inUse),
                                    product.PendingList.Count() + product.SeatList.Count());
  sink.Add('{');
  for (std::string_view field :
       {code, std::string_view(pool.Caption), std::string_view(pool.PoolId),
        std::string_view(product.ProductName), std::string_view(product.Nodes),
        std::string_view(inUse, digits.ptr)}) {
    sink.Add(field);
    sink.Add(kFieldSeparator);
  }
  sink.Add(state);
  sink.Add('}');
}

// Whether every seat of the product is in use.
bool IsFull(const ProductRecord& product) {
  return SeatCount{.inUse = product.SeatList.Count(), .nodes = NodeCount(product.Nodes)}.Full();
}

// Hands the offer entries to `sink`; `full`, when given, gains the codes whose every offering
// pool is full (never for a test request).
template <typename Sink>
void AppendOfferList(const ServerContext& ctx, const ConfigSnapshot& config, std::string_view mac,
                     ProductCodes& productCodes, bool test, std::string_view excludedPools,
                     Sink& sink, std::vector<FullProduct>* full) {
  const ProductCodes requested = std::move(productCodes);
  ProductCodes matched;
  // A request may name thousands of codes: each distinct code is answered once, from the
  // inventory's index by code, and a pool's access state and exclusion are worked out once.
  const auto poolCount = static_cast<std::size_t>(ctx.pools.Count());
  absl::InlinedVector<char, 16> states(poolCount, 0);            // per pool: 0 not worked out yet
  absl::InlinedVector<signed char, 16> excluded(poolCount, -1);  // per pool: -1 not worked out yet
  // The index's entry for each code answered: codes that fold alike share one.
  absl::InlinedVector<const void*, 4> answered;
  for (const std::string_view code : requested) {
    const auto& slots = ctx.pools.ProductsWithCode(code);
    // At most one entry per code of the inventory is ever held here.
    if (slots.empty() || std::find(answered.begin(), answered.end(), &slots) != answered.end()) {
      continue;
    }
    answered.push_back(&slots);
    const PoolRecord* firstOffer = nullptr;
    bool allFull = true;
    for (const auto& slot : slots) {
      const auto i = static_cast<std::size_t>(slot.poolIndex);
      if (!test) {
        if (excluded[i] < 0) excluded[i] = IsExcluded(*slot.pool, excludedPools) ? 1 : 0;
        if (excluded[i] == 1) continue;
      }
      char& state = states[i];
      if (state == 0) state = AccessState(config, *slot.pool, mac);
      if (state == '2' && !test) continue;
      AppendOfferEntry(sink, code, *slot.pool, *slot.product, state);
      matched.push_back(code);
      if (full == nullptr || test) continue;
      if (firstOffer == nullptr) firstOffer = slot.pool;
      allFull = allFull && IsFull(*slot.product);
    }
    if (firstOffer != nullptr && allFull) {
      full->push_back({std::string(code), std::string(Trim(firstOffer->PoolId))});
    }
  }
  productCodes = std::move(matched);
}

}  // namespace

void BuildOfferList(const ServerContext& ctx, const ConfigSnapshot& config,
                    std::string_view /*peerAddr*/, std::string_view mac, ProductCodes& productCodes,
                    bool test, std::string_view excludedPools, std::string& offerList) {
  offerList.clear();
  OfferText sink{offerList};
  AppendOfferList(ctx, config, mac, productCodes, test, excludedPools, sink, nullptr);
}

void AppendOfferReplyHeader(const ServerContext& ctx, std::string& out) {
  out += wire::kOfferReplyStart;
  out += ctx.computerName;
  out += kFieldSeparator;
  out += std::to_string(ctx.AppTcpPort);
  out += kFieldSeparator;
  out += std::to_string(ctx.AppUdpPort);
  out += ']';
}

std::size_t AppendOffer(const ServerContext& ctx, const ConfigSnapshot& config,
                        OfferRequest& request, std::string& out, std::vector<FullProduct>* full) {
  const std::size_t start = out.size();
  OfferText sink{out};
  AppendOfferList(ctx, config, request.mac, request.productCodes,
                  request.keyword == wire::kTestKeyword, request.excludedPools, sink, full);
  return out.size() - start;
}

std::size_t OfferLength(const ServerContext& ctx, const ConfigSnapshot& config,
                        OfferRequest& request, std::vector<FullProduct>* full) {
  OfferBytes sink;
  AppendOfferList(ctx, config, request.mac, request.productCodes,
                  request.keyword == wire::kTestKeyword, request.excludedPools, sink, full);
  return sink.count;
}

double DiscoveryCost(std::size_t requestBytes, std::size_t replyBytes) {
  return 1.0 + static_cast<double>(requestBytes + replyBytes) / 1024.0;
}

}  // namespace kv
