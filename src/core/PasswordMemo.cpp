/*
 * Caches the outcome of a slow password check for each pair of stored value and given password,
 * guarded by a mutex. Verify builds a key with KeyOf and answers from the map when it can.
 * Otherwise it calls the verifier without holding the lock and then stores the answer.
 */
#include "core/PasswordMemo.h"

#include <utility>

namespace kv {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

PasswordMemo::PasswordMemo(Verifier verify, std::size_t capacity)
    : verify_(std::move(verify)), capacity_(capacity) {
  if (SodiumReady()) crypto_generichash_keygen(secret_.data());
}

std::string PasswordMemo::KeyOf(std::string_view stored, std::string_view given) const {
  // The digest has a fixed length, so digest + stored names one pair only.
  std::string key(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), key.size(),
                     reinterpret_cast<const unsigned char*>(given.data()), given.size(),
                     secret_.data(), secret_.size());
  key.append(stored);
  return key;
}

bool PasswordMemo::Verify(std::string_view stored, std::string_view given) {
  std::string key = KeyOf(stored, given);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = outcomes_.find(key); found != outcomes_.end()) return found->second;
  }
  const bool accepted = verify_(stored, given);
  std::lock_guard lock(mutex_);
  // Clearing at capacity bounds the memory. When two threads check the same new pair, both run the
  // verifier, and emplace keeps the first answer.
  if (outcomes_.size() >= capacity_) outcomes_.clear();
  outcomes_.emplace(std::move(key), accepted);
  return accepted;
}

}  // namespace kv
