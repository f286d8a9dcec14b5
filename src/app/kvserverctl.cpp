// kvserverctl: the administrator's command line to a running server. Sends one request over the
// control socket HOME/cfg/kvserver.sock and reports the reply.
//   exit 0: done; 1: no server, or the server refused the request; 2: usage error.
#include <sys/socket.h>
#include <sys/time.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/ProgramFolder.h"
#include "net/ControlProtocol.h"

namespace {

namespace fs = std::filesystem;
using asio::local::stream_protocol;

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
// A server that accepted the request answers at once; this only guards against a hung one.
constexpr int kReplyTimeoutSeconds = 30;

struct Invocation {
  fs::path home;
  std::string requestLine;
  bool printsStatus = false;
};

void PrintUsage(std::ostream& out) {
  out << "usage: kvserverctl [--home DIR] status | hint POOLID TEXT | refresh\n"
         "  status   print the server's ports, pools and workstations as JSON\n"
         "  hint     send TEXT to the workstations of pool POOLID\n"
         "  refresh  begin a refresh scan now\n";
}

// The request of the command words, or nothing when they do not form a command.
std::optional<Invocation> ParseCommand(const std::vector<std::string>& words) {
  Invocation invocation;
  if (words.size() == 1 && words[0] == "status") {
    invocation.requestLine = kv::StatusRequestLine();
    invocation.printsStatus = true;
  } else if (words.size() == 1 && words[0] == "refresh") {
    invocation.requestLine = kv::RefreshRequestLine();
  } else if (words.size() == 3 && words[0] == "hint") {
    invocation.requestLine = kv::HintRequestLine(words[1], words[2]);
  } else {
    return std::nullopt;
  }
  return invocation;
}

std::optional<Invocation> ParseArguments(int argc, char** argv) {
  std::optional<fs::path> home;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc && !home) {
      home = argv[++i];
    } else if (arg.starts_with("-") && words.empty()) {
      return std::nullopt;
    } else {
      words.push_back(arg);
    }
  }
  auto invocation = ParseCommand(words);
  if (invocation) invocation->home = home ? *home : kv::ExecutableFolder();
  return invocation;
}

// Sends the request and returns the reply line, or nothing when no server answers.
std::optional<std::string> Exchange(const fs::path& socketPath, const std::string& requestLine) {
  asio::io_context io;
  stream_protocol::socket socket(io);
  std::error_code ec;
  socket.connect(stream_protocol::endpoint(socketPath.string()), ec);
  if (ec) return std::nullopt;
  timeval timeout{kReplyTimeoutSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  asio::write(socket, asio::buffer(requestLine + "\n"), ec);
  // Read even when the write failed: a server refusing an oversized request says so first.
  std::string reply;
  asio::read_until(socket, asio::dynamic_buffer(reply), '\n', ec);
  if (reply.empty()) return std::nullopt;
  if (auto end = reply.find('\n'); end != std::string::npos) reply.resize(end);
  return reply;
}

int Run(const Invocation& invocation) {
  const fs::path socketPath = invocation.home / "cfg" / "kvserver.sock";
  const auto line = Exchange(socketPath, invocation.requestLine);
  if (!line) {
    const std::string home = invocation.home.string();
    std::cerr << "kvserverctl: no server answers at " << home << " (" << socketPath.string()
              << "): is kvserverd running with --home " << home << "?\n";
    return kFailure;
  }
  const kv::ControlReply reply = kv::ParseControlReply(*line);
  if (!reply.ok) {
    std::cerr << "kvserverctl: " << reply.error << "\n";
    return kFailure;
  }
  if (invocation.printsStatus) std::cout << reply.status.value_or("{}") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    PrintUsage(std::cout);
    return 0;
  }
  const auto invocation = ParseArguments(argc, argv);
  if (!invocation) {
    PrintUsage(std::cerr);
    return kUsageError;
  }
  return Run(*invocation);
}
