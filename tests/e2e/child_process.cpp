/*
 * Starts the programs under test as child processes and collects what they print. Spawn builds the
 * argument and environment arrays, forks, points the child's standard output and error at given
 * descriptors and execs. RunProgram sends both streams to scratch files and reads them once the
 * child has ended. ChildProcess pipes standard output into pending_ for ReadLine and sends
 * standard error to a file. WaitPid polls for the end, and both RunProgram and Stop kill with
 * SIGKILL and reap when the timeout passes.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kv::e2e {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Copies this process's environment, skipping any entry whose name is a key of `extra`, then
// appends `extra`, so an overridden name appears only once, with the new value.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (!extra.contains(text.substr(0, text.find('=')))) env.push_back(text);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into `texts`, so `texts` must outlive the result and must not grow; the
// trailing null ends the list as execve expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `program` with the given standard output and error descriptors; -1 on failure.
pid_t Spawn(const fs::path& program, std::vector<std::string> args,
            const std::map<std::string, std::string>& extraEnv, int outFd, int errFd,
            int openFileLimit = 0) {
  args.insert(args.begin(), program.string());
  std::vector<std::string> env = Environment(extraEnv);
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  // The PID is taken before fork because PR_SET_PDEATHSIG covers only deaths after it is set; if
  // the parent has already died, getppid differs and the child leaves with 127.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  // Only the child's soft and hard limits change; the test process keeps its own.
  if (openFileLimit > 0) {
    const rlimit limit{.rlim_cur = static_cast<rlim_t>(openFileLimit),
                       .rlim_max = static_cast<rlim_t>(openFileLimit)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Polls every 5 ms without blocking; a child ended by a signal gives the negated number, e.g. -9
// for SIGKILL, and one still running at the deadline gives nothing.
std::optional<int> WaitPid(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file that goes away with this object.
struct ScratchFile {
  // mkostemp fills in the XXXXXX of `pattern`, so the path is taken afterwards; O_CLOEXEC does not
  // pass to the dup2 copies, so only standard output and error survive exec.
  ScratchFile() {
    std::string pattern = (fs::temp_directory_path() / "kve2e-out-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    path = pattern;
  }
  ~ScratchFile() {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  int fd = -1;
  fs::path path;
};

}  // namespace

// Files rather than pipes let the child write any amount while the parent only waits; a failed
// fork leaves exitCode -1 and empty output.
ProgramResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout) {
  ScratchFile out;
  ScratchFile err;
  ProgramResult result;
  const pid_t pid = Spawn(program, args, {}, out.fd, err.fd);
  if (pid < 0) return result;
  auto code = WaitPid(pid, timeout);
  if (!code) {
    ::kill(pid, SIGKILL);
    // Reaps the killed child so no zombie remains; code stays empty, so exitCode becomes -1.
    WaitPid(pid, std::chrono::seconds(5));
  }
  result.exitCode = code.value_or(-1);
  result.out = ReadFile(out.path);
  result.err = ReadFile(err.path);
  return result;
}

ChildProcess::~ChildProcess() {
  if (Running()) Stop(SIGKILL, std::chrono::seconds(5));
  if (out_ >= 0) ::close(out_);
}

// The parent closes the pipe's write end so that read returns 0 in ReadLine once the child exits;
// the standard error file is truncated on each start.
bool ChildProcess::Start(const fs::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv,
                         const fs::path& stderrFile) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const int errFd = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = Spawn(program, args, extraEnv, pipeFds[1], errFd, openFileLimit_);
  ::close(pipeFds[1]);
  ::close(errFd);
  out_ = pipeFds[0];
  return pid_ > 0;
}

// Lines already in pending_ are served before any poll; the time left is recomputed each round, so
// the whole call keeps one deadline, and a partial line stays in pending_.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{.fd = out_, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// A signal of 0 only waits, which is WaitForExit; resetting pid_ makes Running false, so the
// destructor does not signal again.
std::optional<int> ChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  if (!Running()) return std::nullopt;
  if (signal != 0) ::kill(pid_, signal);
  auto code = WaitPid(pid_, timeout);
  if (!code) {
    ::kill(pid_, SIGKILL);
    WaitPid(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
  return code;
}

}  // namespace kv::e2e
