// kvserverctl web-password: sets the password of the administration web page, stored as an
// Argon2id hash in [WebAdmin] Password of HOME/cfg/cfg.ini. On a terminal it asks twice without
// echo; otherwise it reads one line from standard input, so that scripts can set it:
//   echo 'a long secret' | kvserverctl web-password
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

// Passwords shorter than this are refused.
inline constexpr std::size_t kMinWebPasswordLength = 8;

// `args` are the words after "web-password". `in` is read for the password; when it is std::cin
// and standard input is a terminal, the password is asked for without echo, twice. Exit status
// 0: stored; 1: refused or not written; 2: usage error.
int RunWebPasswordCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                          std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kv
