// Running the programs under test as child processes: kvserverctl to completion, kvserverd in
// the background with its standard output read line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::e2e {

struct ProgramResult {
  int exitCode = -1;  // -1: killed or did not end in time
  std::string out;
  std::string err;
};

// Runs `program` with `args` and collects its output; a program that has not ended within
// `timeout` is killed.
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A program running in the background. Its standard output is a pipe read with ReadLine; its
// standard error goes to a file. It receives SIGTERM when the test process dies.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& extraEnv,
             const std::filesystem::path& stderrFile);
  // The next line of standard output (without its newline), or nothing at end of output or when
  // `timeout` passes first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Sends `signal` (if it still runs) and waits for the end; the exit code, -signal when it was
  // killed by one, or nothing when it has not ended within `timeout` (it is then killed).
  std::optional<int> Stop(int signal, std::chrono::milliseconds timeout);
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) { return Stop(0, timeout); }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The child's limit of open files (RLIMIT_NOFILE), set before it starts; 0 leaves it inherited.
  void SetOpenFileLimit(int limit) { openFileLimit_ = limit; }

 private:
  pid_t pid_ = -1;
  int openFileLimit_ = 0;
  int out_ = -1;
  std::string pending_;
};

}  // namespace kv::e2e
