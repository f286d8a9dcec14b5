#include "alerts/MailChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "alerts/AlertText.h"
#include "alerts/MailMessage.h"

extern char** environ;

namespace kv {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Standard error kept of the program: enough for its first line.
constexpr std::size_t kMostErrorBytes = 1024;

class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Pipe() {
    Close(0);
    Close(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return ends_[0] >= 0; }
  int Read() const { return ends_[0]; }
  int Write() const { return ends_[1]; }
  void Close(int end) {
    if (ends_[end] >= 0) ::close(ends_[end]);
    ends_[end] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

// A program that exits before it has read the message makes the write raise SIGPIPE, which
// would end the server: the calling thread holds it blocked while it talks to the program, and
// takes a pending one away before it lets it through again.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &before_);
  }
  ~PipeSignalBlock() {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeOnly_, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t pipeOnly_;
  sigset_t before_;
};

// A pause is cut into slices of this, so that a stopping server need not wait out a timeout.
constexpr int kSliceMs = 100;

int MillisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Feeds `message` to the program's standard input and collects its standard error until both
// are done or the deadline passes. Returns false at the deadline.
bool Converse(Pipe& input, Pipe& errors, const std::string& message, std::string& errorText,
              Deadline deadline, const std::atomic<bool>& stop) {
  ::fcntl(input.Write(), F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  bool errorsOpen = true;
  while (errorsOpen || input.Write() >= 0) {
    pollfd fds[2] = {{errors.Read(), errorsOpen ? short{POLLIN} : short{0}, 0},
                     {input.Write(), POLLOUT, 0}};
    const int left = MillisecondsLeft(deadline);
    const int ready = ::poll(fds, input.Write() >= 0 ? 2 : 1, std::min(left, kSliceMs));
    if (stop) return false;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (ready == 0 && left <= kSliceMs)) return false;
    if (ready == 0) continue;
    if (fds[0].revents != 0) {
      char buffer[512];
      const ssize_t got = ::read(errors.Read(), buffer, sizeof buffer);
      if (got > 0 && errorText.size() < kMostErrorBytes) errorText.append(buffer, got);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) errorsOpen = false;
    }
    if (input.Write() >= 0 && fds[1].revents != 0) {
      const ssize_t put =
          ::write(input.Write(), message.data() + written, message.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // A program that stops reading (EPIPE) is judged by its exit status.
      if (written == message.size() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
        input.Close(1);
      }
    }
  }
  return true;
}

// Waits for the program's end until the deadline; kills it then. Returns the wait status, or
// nothing when it had to be killed.
std::optional<int> Reap(pid_t pid, Deadline deadline, const std::atomic<bool>& stop) {
  int status = 0;
  while (!stop) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return text.substr(0, end);
}

}  // namespace

ChannelAnswer MailChannel::Deliver(const AlertMessage& alert, std::chrono::milliseconds timeout,
                                   const std::atomic<bool>& stop) {
  ChannelAnswer answer{.channel = "mail", .delivered = false, .answer = {}};
  const PipeSignalBlock pipeSignal;
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  Pipe input;
  Pipe errors;
  if (!input.ok() || !errors.ok()) {
    answer.answer = std::string("cannot make a pipe: ") + std::strerror(errno);
    return answer;
  }
  std::vector<std::string> words = {program_, "-i", "--"};
  words.insert(words.end(), to_.begin(), to_.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.Read(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors.Write(), STDERR_FILENO);
  // Nothing of the server's (listeners, connections, the database) reaches the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    answer.answer = "cannot start " + program_ + ": " + std::strerror(spawned);
    return answer;
  }
  input.Close(0);
  errors.Close(1);

  const std::string message =
      MailMessageText(to_, AlertSubject(alert), AlertChineseText(alert) + "\n");
  std::string errorText;
  const bool finished = Converse(input, errors, message, errorText, deadline, stop);
  input.Close(1);
  const std::optional<int> status =
      finished ? Reap(pid, deadline, stop) : Reap(pid, Deadline{}, stop);
  if (!status) {
    answer.answer = program_ + " did not finish within " + std::to_string(timeout.count()) +
                    " ms and was stopped";
  } else if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
    answer.delivered = true;
    answer.answer = program_ + " took the mail for " + std::to_string(to_.size()) + " address(es)";
  } else {
    answer.answer = program_ + (WIFEXITED(*status)
                                    ? " exited with status " + std::to_string(WEXITSTATUS(*status))
                                    : std::string(" was ended by a signal"));
  }
  if (const std::string line = FirstLine(errorText); !line.empty()) answer.answer += ": " + line;
  return answer;
}

}  // namespace kv
