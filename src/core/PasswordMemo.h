// Remembers the outcome of recent password verifications, so that the repeated commands of one
// workstation do not pay for the slow hash each time. An entry is keyed by the stored hash and a
// keyed BLAKE2b digest of the given password (the key is random per process): the password
// itself is never kept. When full, the memo forgets everything and starts again.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

// Initialises libsodium once; false when it cannot be used.
bool SodiumReady();

class PasswordMemo {
 public:
  using Verifier = std::function<bool(std::string_view stored, std::string_view given)>;

  PasswordMemo(Verifier verify, std::size_t capacity);

  // The verifier's answer, from memory when this pair was asked before. Thread-safe; the
  // verifier runs outside the lock.
  bool Verify(std::string_view stored, std::string_view given);

 private:
  std::string KeyOf(std::string_view stored, std::string_view given) const;

  Verifier verify_;
  std::size_t capacity_;
  std::array<unsigned char, crypto_generichash_KEYBYTES> secret_{};
  std::mutex mutex_;  // guards outcomes_
  std::unordered_map<std::string, bool> outcomes_;
};

}  // namespace kv
