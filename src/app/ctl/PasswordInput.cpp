/*
 * Reads a password either with two hidden prompts on a terminal or as one line from a stream.
 * NoEcho turns terminal echo off for the scope of one read, Prompt pairs that read with the
 * question and a closing newline, and ReadPassword picks the path and compares the two answers.
 */
#include "app/ctl/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace kv {
namespace {

// Echo off on the terminal for as long as it lives.
class NoEcho {
 public:
  NoEcho() {
    // If the terminal settings cannot be read, echo stays on and active_ stays false, so the
    // destructor restores nothing.
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input that was typed before the switch, so it is not taken as part
    // of the password.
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
  // Drops a trailing carriage return, so a line ended with CR LF gives the same password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> Prompt(std::istream& in, std::ostream& out,
                                  const std::string& question) {
  out << question << std::flush;
  std::optional<std::string> line;
  {
    // The inner scope restores echo before the newline below is written.
    NoEcho quiet;
    line = ReadLine(in);
  }
  // The user's Enter was not echoed, so this newline ends the prompt's line.
  out << '\n';
  return line;
}

}  // namespace

std::optional<std::string> ReadPassword(std::istream& in, std::ostream& out, std::ostream& err,
                                        const PasswordQuestions& questions) {
  // Because the addresses are compared, any stream other than std::cin, such as a test's string
  // stream, takes the one-line path.
  const bool terminal = &in == &std::cin && isatty(STDIN_FILENO) == 1;
  if (!terminal) {
    auto line = ReadLine(in);
    if (!line) err << questions.prefix << "no password on standard input\n";
    return line;
  }
  auto first = Prompt(in, out, questions.first);
  if (!first) return std::nullopt;
  auto second = Prompt(in, out, questions.again);
  if (!second || *first != *second) {
    err << questions.prefix << "the two passwords differ; nothing changed\n";
    return std::nullopt;
  }
  return first;
}

}  // namespace kv
