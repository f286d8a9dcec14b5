/*
 * Remembers one user and password pair that was already verified, as a keyed digest together with
 * the password hash in force at the time. Matches answers true only for that same pair while the
 * hash is unchanged. Remember replaces whatever was remembered before.
 */
#include "web/VerifiedCredentials.h"

#include <sodium.h>

#include <array>

#include "core/PasswordMemo.h"

namespace kv {

VerifiedCredentials::VerifiedCredentials() : key_(crypto_generichash_KEYBYTES, '\0') {
  // A fresh random key per instance means the digests cannot be compared across runs; the key is
  // filled only when SodiumReady returns true.
  if (SodiumReady()) randombytes_buf(key_.data(), key_.size());
}

std::string VerifiedCredentials::DigestOf(std::string_view user, std::string_view password) const {
  crypto_generichash_state state;
  crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(key_.data()), key_.size(),
                          crypto_generichash_BYTES);
  // The user's length first, so that ("ab", "c") and ("a", "bc") differ.
  const std::string length = std::to_string(user.size()) + ":";
  for (const std::string_view part : {std::string_view(length), user, password}) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                              part.size());
  }
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

void VerifiedCredentials::Remember(const std::string& passwordHash, std::string_view user,
                                   std::string_view password) {
  // The digest is computed before the lock is taken, so hashing never holds the mutex.
  std::string digest = DigestOf(user, password);
  std::lock_guard lock(mutex_);
  hash_ = passwordHash;
  digest_ = std::move(digest);
}

bool VerifiedCredentials::Matches(const std::string& passwordHash, std::string_view user,
                                  std::string_view password) const {
  const std::string digest = DigestOf(user, password);
  std::lock_guard lock(mutex_);
  // Nothing remembered yet leaves digest_ empty, and then no pair matches; the bytes are compared
  // in constant time.
  return !digest_.empty() && hash_ == passwordHash && digest_.size() == digest.size() &&
         sodium_memcmp(digest_.data(), digest.data(), digest.size()) == 0;
}

}  // namespace kv
