// How kvserverctl reads a password: on a terminal it asks twice without echo; otherwise it reads
// one line from standard input, so that scripts can pass one (never on the command line, where
// every user could read it).
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace kv {

struct PasswordQuestions {
  std::string first;   // "New web password: "
  std::string again;   // "Repeat the web password: "
  std::string prefix;  // before a message on standard error: "kvserverctl: web-password: "
};

// `in` is asked on a terminal when it is std::cin and standard input is one, both questions
// alike. Nothing (the reason on `err`) when there is no line or the two answers differ.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& out, std::ostream& err,
                                        const PasswordQuestions& questions);

}  // namespace kv
