// Passwords are stored as salted slow hashes (libsodium's password-hash string). A stored value
// that is not such a hash is a password kept in the clear by an older version and is compared
// exactly. The cost of one verification is kept to a few milliseconds, and recent verifications
// are remembered so that the repeated commands of one workstation cost nothing.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// The stored value that accepts no password at all: what a pool's password reads as while the
// settings cannot be read. It holds the field separator, which no password on the wire can.
inline constexpr std::string_view kNoPasswordAccepted = "\001(settings unreadable)";

// A new hash string for `password` (fresh salt each call).
std::string HashPassword(std::string_view password);

// Whether `stored` is a hash string made by HashPassword (as opposed to a clear-text password).
bool IsPasswordHash(std::string_view stored);

// The password rule: an empty stored value accepts every password; kNoPasswordAccepted none; a
// hash accepts the password it was made from; any other stored value accepts exactly itself.
// Thread-safe; memoised.
bool VerifyPassword(std::string_view stored, std::string_view given);

}  // namespace kv
