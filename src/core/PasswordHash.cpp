#include "core/PasswordHash.h"

#include <sodium.h>

#include "core/PasswordMemo.h"

namespace kv {
namespace {

// Argon2id with 2 MiB and two passes: one verification costs one to two milliseconds on the
// server (the service verifies on its single thread), which still makes each guess against a
// stolen cfg.ini far dearer than a plain digest.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 2 * 1024 * 1024;
constexpr std::size_t kMemoCapacity = 1024;

bool VerifyHash(std::string_view stored, std::string_view given) {
  const std::string hash(stored);  // libsodium wants a terminated string
  // An empty view may have no data at all (a message's empty field); libsodium wants a pointer.
  const char* password = given.empty() ? "" : given.data();
  return crypto_pwhash_str_verify(hash.c_str(), password, given.size()) == 0;
}

PasswordMemo& Memo() {
  static PasswordMemo memo(VerifyHash, kMemoCapacity);
  return memo;
}

}  // namespace

std::string HashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (!SodiumReady() || crypto_pwhash_str_alg(hash, password.data(), password.size(), kOpsLimit,
                                              kMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return {};  // the caller refuses to store an empty result for a non-empty password
  }
  return hash;
}

bool IsPasswordHash(std::string_view stored) {
  return stored.size() < crypto_pwhash_STRBYTES &&
         (stored.starts_with(crypto_pwhash_argon2id_STRPREFIX) ||
          stored.starts_with(crypto_pwhash_argon2i_STRPREFIX));
}

bool VerifyPassword(std::string_view stored, std::string_view given) {
  if (stored.empty()) return true;
  if (stored == kNoPasswordAccepted) return false;
  if (!IsPasswordHash(stored)) return stored == given;
  return SodiumReady() && Memo().Verify(stored, given);
}

}  // namespace kv
