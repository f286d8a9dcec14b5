/*
 * Keeps login sessions in a map keyed by a digest of their id. Create and Find both prune or
 * expire entries as they go, and Find drops a session once its expiry time has passed or the
 * password hash has changed. Tokens come from libsodium, which the constructor initialises first.
 */
#include "web/SessionStore.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kv {
namespace {

// Sessions are kept under a digest of their id, so that the time a lookup takes says nothing
// about how much of a guessed id was right.
std::string IdKey(std::string_view id) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr, 0);
  // The unkeyed 32-byte digest is stored as raw bytes, not hex.
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::string RandomToken() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // The extra byte is for the terminating NUL that sodium_bin2hex writes; the returned string
  // leaves it out.
  std::array<char, 2 * 32 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 2 * bytes.size());
}

bool TokensEqual(std::string_view a, std::string_view b) {
  // An empty token never matches, even another empty one; unequal lengths return at once, since
  // only the content is compared in constant time.
  return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

SessionStore::SessionStore(Clock now) : now_(std::move(now)) {
  if (sodium_init() < 0) std::abort();  // no random numbers: no sessions can be made safely
}

SessionStore::Session SessionStore::Create(const std::string& passwordHash) {
  const auto now = now_();
  // Both tokens are drawn before the lock is taken, keeping the random generation out of the
  // critical section.
  Session session{.id = RandomToken(), .csrfToken = RandomToken()};
  std::lock_guard lock(mutex_);
  Prune(now);
  // Expired sessions go first; only if 64 live ones remain is the one idle the longest evicted.
  if (sessions_.size() >= kMaxSessions) {
    auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.lastUsed < b.second.lastUsed; });
    sessions_.erase(oldest);
  }
  sessions_[IdKey(session.id)] = Entry{.csrfToken = session.csrfToken,
                                       .passwordHash = passwordHash,
                                       .created = now,
                                       .lastUsed = now};
  return session;
}

std::optional<SessionStore::Session> SessionStore::Find(std::string_view id,
                                                        const std::string& passwordHash) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(IdKey(id));
  if (found == sessions_.end()) return std::nullopt;
  // A dead session is erased the moment it is looked up, so it cannot be revived.
  if (Expired(found->second, now) || found->second.passwordHash != passwordHash) {
    sessions_.erase(found);
    return std::nullopt;
  }
  found->second.lastUsed = now;
  return Session{.id = std::string(id), .csrfToken = found->second.csrfToken};
}

void SessionStore::Remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (const auto found = sessions_.find(IdKey(id)); found != sessions_.end())
    sessions_.erase(found);
}

std::size_t SessionStore::Size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

bool SessionStore::Expired(const Entry& entry, std::chrono::steady_clock::time_point now) const {
  // The limits are inclusive: a session idle exactly 30 minutes has expired.
  return now - entry.lastUsed >= kIdleLimit || now - entry.created >= kLifetime;
}

void SessionStore::Prune(std::chrono::steady_clock::time_point now) {
  std::erase_if(sessions_, [&](const auto& item) { return Expired(item.second, now); });
}

}  // namespace kv
