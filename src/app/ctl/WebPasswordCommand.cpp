#include "app/ctl/WebPasswordCommand.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "core/ConfigStore.h"
#include "core/ProgramFolder.h"

namespace kv {
namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

void PrintHelp(std::ostream& out) {
  out << "usage: kvserverctl [--home DIR] web-password\n"
         "  Sets the password of the administration web page (stored as an Argon2id hash in\n"
         "  [WebAdmin] Password of DIR/cfg/cfg.ini). Asks on a terminal; otherwise reads one\n"
         "  line from standard input. At least "
      << kMinWebPasswordLength
      << " characters.\n"
         "  example: echo 'correct horse battery' | kvserverctl web-password\n";
}

// Echo off on the terminal for as long as it lives.
class NoEcho {
 public:
  NoEcho() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

std::optional<std::string> ReadLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> Prompt(std::istream& in, std::ostream& out, const char* question) {
  out << question << std::flush;
  std::optional<std::string> line;
  {
    NoEcho quiet;
    line = ReadLine(in);
  }
  out << '\n';
  return line;
}

// The password typed twice on a terminal, or one line of a pipe; nothing (with the reason on
// `err`) when there is none.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& out, std::ostream& err) {
  const bool terminal = &in == &std::cin && isatty(STDIN_FILENO) == 1;
  if (!terminal) {
    auto line = ReadLine(in);
    if (!line) err << "kvserverctl: web-password: no password on standard input\n";
    return line;
  }
  auto first = Prompt(in, out, "New web password: ");
  if (!first) return std::nullopt;
  auto second = Prompt(in, out, "Repeat the web password: ");
  if (!second || *first != *second) {
    err << "kvserverctl: web-password: the two passwords differ; nothing changed\n";
    return std::nullopt;
  }
  return first;
}

}  // namespace

int RunWebPasswordCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                          std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    PrintHelp(out);
    return 0;
  }
  if (!args.empty()) {
    err << "kvserverctl: web-password: unexpected argument \"" << args[0]
        << "\" (the password is read from standard input, never from the command line)\n";
    PrintHelp(err);
    return kUsageError;
  }
  const std::optional<std::string> password = ReadPassword(in, out, err);
  if (!password) return kFailure;
  if (password->size() < kMinWebPasswordLength) {
    err << "kvserverctl: web-password: the password must have at least " << kMinWebPasswordLength
        << " characters; nothing changed\n";
    return kFailure;
  }
  if (const Status status = ConfigStore(home).WriteWebPassword(*password); !status) {
    err << "kvserverctl: web-password: " << status.error() << '\n';
    return kFailure;
  }
  out << "Web password stored in " << SettingsFilePath(home).string()
      << ". A running server asks for it at the next login; if its web page was off for want of\n"
         "a password, restart the server.\n";
  return 0;
}

}  // namespace kv
