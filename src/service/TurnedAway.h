// Requests turned away: a discovery or connection request for a product whose seats are all in
// use in every pool that would offer it to the workstation. This is the demand a full product
// loses, which a workstation's own refusal never tells the server. A workstation asks again and
// again while it waits, so each workstation and product counts at most once in kWindow.
// Service thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "model/HashMap.h"

namespace kv {

struct FullProduct;
struct OfferRequest;
struct ServerContext;

class TurnedAwayMemo {
 public:
  static constexpr std::chrono::minutes kWindow{10};
  // Workstation and product pairs remembered at most: a flood from forged sources cannot grow
  // the memo, and beyond it nothing more is counted until entries age out.
  static constexpr std::size_t kMaxEntries = 16384;

  // Whether a request of `workstation` (its address) for `code` counts as turned away now; one
  // that counts is remembered for kWindow. Codes compare without letter case.
  bool Admit(std::string_view workstation, std::string_view code, TimePoint now);
  std::size_t Entries() const { return last_.size(); }

 private:
  void ForgetOld(TimePoint now);

  FoldedTextMap<TimePoint> last_;  // workstation \001 code -> when it last counted
  std::string key_;                // scratch for the key
  TimePoint lastSweep_{};
};

// Counts and reports (ServiceHooks::RequestTurnedAway) the products of `request` from `ip` that
// the offer found full, as the memo admits them.
void NoteTurnedAway(ServerContext& ctx, const OfferRequest& request, const std::string& ip,
                    const std::vector<FullProduct>& full);

}  // namespace kv
