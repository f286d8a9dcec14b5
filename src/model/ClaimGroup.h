// One claim named by a workstation: a product code and the pool id it names it under, as an exit
// or a release gives them. The registry matches it against the claims it holds.
#pragma once

#include <string>

namespace kv {

struct ClaimGroup {
  std::string code{};
  std::string poolId{};
  bool operator==(const ClaimGroup&) const = default;
};

}  // namespace kv
