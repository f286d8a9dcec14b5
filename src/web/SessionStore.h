// The logged-in sessions of the web page. A session id and its CSRF token are 256 random bits
// each (libsodium), in hex. A session ends after kIdleLimit without a request, kLifetime after
// login, at logout, or when the web password changes (each session remembers the hash it logged
// in under). At most kMaxSessions live at once; a new login evicts the oldest. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

class SessionStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kIdleLimit{30};
  static constexpr std::chrono::hours kLifetime{12};
  static constexpr std::size_t kMaxSessions = 64;

  explicit SessionStore(Clock now = std::chrono::steady_clock::now);

  struct Session {
    std::string id;
    std::string csrfToken;
  };

  // A new session for a login made under `passwordHash`.
  Session Create(const std::string& passwordHash);
  // The session of `id` when it is alive and was made under `passwordHash`; touching it.
  std::optional<Session> Find(std::string_view id, const std::string& passwordHash);
  void Remove(std::string_view id);
  std::size_t Size() const;

 private:
  struct Entry {
    std::string csrfToken;
    std::string passwordHash;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point lastUsed;
  };
  bool Expired(const Entry& entry, std::chrono::steady_clock::time_point now) const;
  void Prune(std::chrono::steady_clock::time_point now);

  Clock now_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> sessions_;  // by a digest of the id
};

// 32 random bytes from libsodium, as 64 hex digits.
std::string RandomToken();

// Whether two tokens are equal, in time that does not depend on where they differ.
bool TokensEqual(std::string_view a, std::string_view b);

}  // namespace kv
