// The /metrics credentials verified last, remembered as a keyed BLAKE2b digest (random key per
// process) together with the password hash they matched: a scraper that sends them again costs
// no password hash and no place in the password checks' rate. A new web password forgets them.
// Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace kv {

class VerifiedCredentials {
 public:
  VerifiedCredentials();

  void Remember(const std::string& passwordHash, std::string_view user, std::string_view password);
  bool Matches(const std::string& passwordHash, std::string_view user,
               std::string_view password) const;

 private:
  std::string DigestOf(std::string_view user, std::string_view password) const;

  std::string key_;
  mutable std::mutex mutex_;
  std::string hash_;
  std::string digest_;
};

}  // namespace kv
