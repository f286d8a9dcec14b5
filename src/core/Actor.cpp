/*
 * Names who acted: the user name comes from the password database or falls back to the numeric
 * uid, and each factory adds its own prefix.
 */
#include "core/Actor.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kv {

std::string UserName(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit, so a 16384-byte buffer is used instead.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  // Example: uid 1234 with no entry, or an empty name, gives "1234".
  return std::to_string(uid);
}

Actor Actor::Control(uid_t uid) { return Actor{"ctl:" + UserName(uid)}; }

Actor Actor::Web(std::string_view address) { return Actor{"web:" + std::string(address)}; }

// Uses the real uid of the process.
Actor Actor::Window() { return Actor{"window:" + UserName(::getuid())}; }

}  // namespace kv
