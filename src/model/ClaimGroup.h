// One claim named by a workstation: a product code and the pool id it names it under, as an exit
// or a release gives them. The registry matches it against the claims it holds. The texts are
// views: into the message the claim was read from, or into the pool's own record.
#pragma once

#include <string_view>

namespace kv {

struct ClaimGroup {
  std::string_view code{};
  std::string_view poolId{};
  bool operator==(const ClaimGroup&) const = default;
};

}  // namespace kv
