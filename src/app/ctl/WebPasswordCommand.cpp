/*
 * Runs the web-password command. It refuses any argument except a lone --help or -h, reads the
 * password through ReadPassword, refuses one shorter than kMinWebPasswordLength, and stores it
 * through ConfigStore for the given home. Each refusal goes to err and returns 1, or 2 for a stray
 * argument; nothing is written unless every check passes.
 */
#include "app/ctl/WebPasswordCommand.h"

#include <iostream>
#include <optional>

#include "app/ctl/PasswordInput.h"
#include "app/ctl/PermissionHint.h"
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

}  // namespace

int RunWebPasswordCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                          std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    PrintHelp(out);
    return 0;
  }
  // The password is only ever taken from `in`; any argument, even one that looks like a password,
  // is a usage error.
  if (!args.empty()) {
    err << "kvserverctl: web-password: unexpected argument \"" << args[0]
        << "\" (the password is read from standard input, never from the command line)\n";
    PrintHelp(err);
    return kUsageError;
  }
  const std::optional<std::string> password =
      ReadPassword(in, out, err,
                   {.first = "New web password: ",
                    .again = "Repeat the web password: ",
                    .prefix = "kvserverctl: web-password: "});
  // When no value comes back, the command ends with 1, and nothing more is printed here.
  if (!password) return kFailure;
  if (password->size() < kMinWebPasswordLength) {
    err << "kvserverctl: web-password: the password must have at least " << kMinWebPasswordLength
        << " characters; nothing changed\n";
    return kFailure;
  }
  // Only a permission failure adds the hint and the settings file path; other failures print just
  // the status message.
  if (const Status status = ConfigStore(home).WriteWebPassword(*password); !status) {
    err << "kvserverctl: web-password: " << status.error() << '\n';
    if (status.code() == ErrorCode::kPermissionDenied) {
      err << "kvserverctl: permission denied on " << SettingsFilePath(home).string() << ": "
          << kPermissionHint;
    }
    return kFailure;
  }
  out << "Web password stored in " << SettingsFilePath(home).string()
      << ". A running server asks for it at the next login; if its web page was off for want of\n"
         "a password, restart the server.\n";
  return 0;
}

}  // namespace kv
