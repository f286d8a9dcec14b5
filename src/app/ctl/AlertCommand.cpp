/*
 * Implements kvserverctl alert: it checks that the only word is test, then asks the running server
 * over the control channel to send a test alert. It prints one line per entry of the reply's
 * answers array. Exit status is 1 when the server cannot be reached or any answer is not
 * delivered, and 2 on a usage error.
 */
#include "app/ctl/ControlClient.h"
#include "app/ctl/ServerCommands.h"

namespace kv {

const char* const kAlertHelp =
    "usage: kvserverctl [--home DIR] alert test\n"
    "  Sends a test alert through every channel of [Alerts] in cfg.ini (mail through the\n"
    "  sendmail program to MailTo, the webhook) and prints what each answered. Exit 0 when\n"
    "  every channel took it, 1 when one failed or none is configured.\n"
    "  example: kvserverctl alert test\n";

int RunAlertCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kAlertHelp)) return *done;
  if (args.size() != 1 || args[0] != "test") {
    io.err << "kvserverctl: alert needs the word test\n" << kAlertHelp;
    return 2;
  }
  const auto reply = AskServer(io.home, AlertTestRequestLine(), io.err);
  if (!reply) return 1;
  bool allDelivered = true;
  // A reply without answers iterates an empty array. An answer missing delivered counts as failed,
  // and one missing channel prints as "?".
  for (const Json& answer : reply->body.value("answers", Json::array())) {
    const bool delivered = answer.value("delivered", false);
    allDelivered = allDelivered && delivered;
    io.out << answer.value("channel", std::string("?")) << ": " << (delivered ? "sent" : "FAILED")
           << ": " << answer.value("answer", std::string()) << "\n";
  }
  return allDelivered ? 0 : 1;
}

}  // namespace kv
