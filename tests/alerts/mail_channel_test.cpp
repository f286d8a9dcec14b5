/*
 * Tests MailChannel against a shell script in a temporary folder that records its arguments and
 * standard input, so the exact command line and mail can be compared. The cases are a delivery, an
 * exit status with its first line of standard error, a hang stopped at the timeout, a program that
 * closes its input before a large mail is written, and a program that does not exist. Every
 * Deliver gets a stop flag that is never set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "alert_test_support.h"
#include "alerts/AlertText.h"
#include "alerts/MailChannel.h"
#include "alerts/MailMessage.h"
#include "support/TempFolder.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

const std::atomic<bool> kGoOn{false};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A sendmail stand-in: it writes each argument on a line to argv.txt and its standard input to
// stdin.txt, then does `then` (exit 0, say).
class FakeSendmail {
 public:
  explicit FakeSendmail(const std::string& then = "exit 0") {
    // The script prints $0 first, so the recorded arguments begin with the program's own path, and
    // it writes argv.txt before then runs.
    const std::string script =
        "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > " +
        (folder_.Path() / "argv.txt").string() + "\ncat > " +
        (folder_.Path() / "stdin.txt").string() + "\n" + then + "\n";
    program_ = folder_.Write("sendmail", script);
    ::chmod(program_.c_str(), 0700);
  }
  std::string Program() const { return program_.string(); }
  std::string Argv() const { return ReadFile(folder_.Path() / "argv.txt"); }
  std::string Stdin() const { return ReadFile(folder_.Path() / "stdin.txt"); }

 private:
  TempFolder folder_{"kv-sendmail"};
  std::filesystem::path program_;
};

TEST(MailChannel, TheProgramGetsTheAddressesAsArgumentsAndTheMailOnItsInput) {
  FakeSendmail sendmail;
  // The second address looks like a sendmail option, yet it must still reach the program as an
  // address.
  MailChannel mail(sendmail.Program(), {"ops@example.org", "-oQ/tmp/evil"});
  const ChannelAnswer answer = mail.Deliver(test::FullAlert(), 10s, kGoOn);
  EXPECT_TRUE(answer.delivered) << answer.answer;
  EXPECT_EQ(answer.channel, "mail");
  EXPECT_NE(answer.answer.find("took the mail for 2 address(es)"), std::string::npos);
  // Exactly these words, no shell between: an address that looks like an option stays an
  // address behind "--".
  EXPECT_EQ(sendmail.Argv(), sendmail.Program() + "\n-i\n--\nops@example.org\n-oQ/tmp/evil\n");
  const std::string alert = AlertChineseText(test::FullAlert());
  // Standard input holds exactly what MailMessageText builds from these addresses, the alert's
  // subject, and the alert text with a trailing newline.
  EXPECT_EQ(sendmail.Stdin(), MailMessageText({"ops@example.org", "-oQ/tmp/evil"},
                                              AlertSubject(test::FullAlert()), alert + "\n"));
  const std::string message = sendmail.Stdin();
  // The body starts after the first blank line and is the Base64 of the alert text.
  const std::size_t blank = message.find("\n\n");
  EXPECT_EQ(test::FromBase64(message.substr(blank + 2)), alert + "\n");
}

TEST(MailChannel, AFailureSaysWhatTheProgramSaid) {
  struct Case {
    const char* name;
    std::string then;
    std::chrono::milliseconds timeout;
    const char* expected;
  };
  // Only the first line of standard error is kept, so second must not appear. The timeout case
  // sets 300 ms against a 30 s sleep, and the answer names the timeout.
  const Case cases[] = {
      {.name = "an exit status and its first line of standard error",
       .then = "echo 'sendmail: cannot reach the relay' >&2; echo second >&2; exit 75",
       .timeout = 10s,
       .expected = " exited with status 75: sendmail: cannot reach the relay"},
      {.name = "a program that hangs is stopped at the timeout",
       .then = "exec sleep 30",
       .timeout = 300ms,
       .expected = " did not finish within 300 ms and was stopped"},
      {.name = "a program that reads nothing and fails",
       .then = "exit 1",
       .timeout = 10s,
       .expected = " exited with status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSendmail sendmail(c.then);
    MailChannel mail(sendmail.Program(), {"ops@example.org"});
    const ChannelAnswer answer = mail.Deliver(test::FullAlert(), c.timeout, kGoOn);
    EXPECT_FALSE(answer.delivered);
    EXPECT_EQ(answer.answer, sendmail.Program() + c.expected);
  }
}

// A program that ends before it has read the mail must not take the server with it (SIGPIPE).
TEST(MailChannel, AProgramThatEndsWithoutReadingCostsOnlyTheMail) {
  TempFolder folder("kv-sendmail");
  // The script closes its standard input at once and exits 3, so writing the mail meets a pipe
  // with no reader.
  const auto program = folder.Write("sendmail", "#!/bin/sh\nexec 0<&-\nexit 3\n");
  ::chmod(program.c_str(), 0700);
  MailChannel mail(program.string(), {"ops@example.org"});
  AlertMessage big = test::FullAlert();
  big.pool = std::string(1 << 20, 'P');  // more than a pipe holds
  const ChannelAnswer answer = mail.Deliver(big, 10s, kGoOn);
  EXPECT_FALSE(answer.delivered);
  // The answer is only the exit status, with nothing about the failed write.
  EXPECT_EQ(answer.answer, program.string() + " exited with status 3");
}

TEST(MailChannel, AMissingProgramIsNamed) {
  MailChannel mail("/nonexistent/sendmail", {"ops@example.org"});
  const ChannelAnswer answer = mail.Deliver(test::FullAlert(), 1s, kGoOn);
  EXPECT_FALSE(answer.delivered);
  // The answer names the path and the system's error text for the failed start.
  EXPECT_EQ(answer.answer, "cannot start /nonexistent/sendmail: No such file or directory");
}

}  // namespace
}  // namespace kv
