/*
 * Sends an administrator's hint to the workstations of one pool. Waiting workstations get it by
 * datagram, and every TCP connection in the registry gets it too, after the text is made safe for
 * each wire. HintSafeText walks the GBK text byte by byte and keeps double-byte characters whole.
 * SendServerHint calls it once per wire form and counts the distinct IPs reached by each route and
 * overall.
 */
#include "service/ServerHint.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/TextUtil.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "service/ServiceHooks.h"

namespace kv {

namespace {

// GBK "］" (U+FF3D).
constexpr std::string_view kFullWidthBracket = "\xA3\xDD";

}  // namespace

std::string HintSafeText(std::string_view gbkText, bool forDatagram) {
  std::string safe;
  safe.reserve(gbkText.size());
  for (std::size_t i = 0; i < gbkText.size(); ++i) {
    const char c = gbkText[i];
    // A lead byte and the byte after it are copied as a pair, so a trail byte equal to "]" or a
    // separator stays inside its character. A lead byte that is the last byte falls through to the
    // single-byte rules.
    if (IsGbkLeadByte(c) && i + 1 < gbkText.size()) {
      safe += c;
      safe += gbkText[++i];
    } else if (c == wire::kHintEnd && forDatagram) {
      // For example, the datagram text "a]b" becomes "a", the two-byte full-width bracket and "b",
      // four bytes in all.
      safe += kFullWidthBracket;
    } else if (c == kFieldSeparator || c == kCodesEnd) {
      safe += '?';
    } else {
      safe += c;
    }
  }
  return safe;
}

std::optional<HintReach> SendServerHint(ServerContext& ctx, std::string_view poolId,
                                        std::string_view gbkText) {
  const PoolRecord* pool = ctx.pools.PoolList.Find(poolId);
  if (pool == nullptr) return std::nullopt;
  std::set<std::string> byDatagram;
  std::set<std::string> byTcp;

  // Workstations still waiting for a connection hear it by datagram...
  const std::string datagram = wire::HintDatagram(HintSafeText(gbkText, true));
  for (const auto& productEntry : pool->ProductList) {
    if (!productEntry.object) continue;
    for (const auto& waiting : productEntry.object->PendingList) {
      if (!waiting.object) continue;
      ctx.hooks.SendDatagram(waiting.object->IP, waiting.object->UDPPort, datagram);
      // Counted by IP, so two pending entries from one machine count once.
      byDatagram.insert(waiting.object->IP);
    }
  }
  // ...and every connection the registry holds, over TCP. The connections are collected first,
  // so that a write that reports a lost link cannot change the lists walked.
  std::vector<std::shared_ptr<Connection>> connections;
  for (const auto& record : ctx.registry.WorkstationList) {
    if (!record.object) continue;
    for (const auto& context : record.object->ContextList) {
      if (!context.object) continue;
      if (auto connection = context.object->Link.lock()) {
        connections.push_back(std::move(connection));
      }
    }
  }
  const std::string tcpText = wire::HintText(HintSafeText(gbkText, false));
  for (const auto& connection : connections) {
    // Keyed by peer address, so a workstation holding several connections counts once.
    byTcp.insert(connection->Peer().addr);
    connection->Write(tcpText);
  }
  HintReach reach{.byDatagram = static_cast<int>(byDatagram.size()),
                  .byTcp = static_cast<int>(byTcp.size())};
  // The counts per route are taken before merge, because merge moves byTcp's new addresses into
  // byDatagram and leaves the union there. For example, {A,B} and {B,C} give 2 by datagram, 2 by
  // TCP and 3 reached.
  byDatagram.merge(byTcp);
  reach.reached = static_cast<int>(byDatagram.size());
  return reach;
}

}  // namespace kv
