/*
 * NoteTurnedAway asks TurnedAwayMemo::Admit about each full product of an offer and reports only
 * the pairs it admits, keyed by sender address and product code.
 */
#include "service/TurnedAway.h"

#include <absl/container/flat_hash_map.h>

#include "service/Messages.h"
#include "service/OfferList.h"
#include "service/ServerContext.h"
#include "service/ServiceHooks.h"

namespace kv {

bool TurnedAwayMemo::Admit(std::string_view workstation, std::string_view code, TimePoint now) {
  key_.assign(workstation);
  key_ += '\001';
  key_ += code;
  const auto found = last_.find(key_);
  if (found != last_.end()) {
    // A repeat inside the window is refused without moving its time. For example, a pair counted
    // at minute 0 is refused at minute 9 and counts again at minute 10.
    if (now - found->second < kWindow) return false;
    found->second = now;
    return true;
  }
  if (last_.size() >= kMaxEntries) {
    ForgetOld(now);
    // The sweep may be skipped or may find nothing old enough, so a memo that is still full
    // refuses the new pair.
    if (last_.size() >= kMaxEntries) return false;
  }
  last_.emplace(key_, now);
  return true;
}

void TurnedAwayMemo::ForgetOld(TimePoint now) {
  // At most once a second: a full memo of young entries is not swept on every request.
  if (lastSweep_ != TimePoint{} && now - lastSweep_ < std::chrono::seconds(1)) return;
  lastSweep_ = now;
  absl::erase_if(last_, [now](const auto& entry) { return now - entry.second >= kWindow; });
}

void NoteTurnedAway(ServerContext& ctx, const OfferRequest& request, const std::string& ip,
                    const std::vector<FullProduct>& full) {
  const TimePoint now = ctx.budgets.Now();
  for (const FullProduct& product : full) {
    if (!ctx.turnedAway.Admit(ip, product.code, now)) continue;
    ctx.hooks.RequestTurnedAway(product.poolId, product.code, request.computerName, ip,
                                request.mac);
  }
}

}  // namespace kv
