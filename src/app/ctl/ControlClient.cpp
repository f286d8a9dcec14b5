/*
 * Talks to a running server over its Unix control socket. Ask connects to the socket for a home,
 * sends one request line, reads one reply line, parses it, and returns the reply only when it
 * reports success. AskServer and AskServerIfRunning differ only in whether the not-running case is
 * explained on err; both report permission problems and refusals.
 */
#include "app/ctl/ControlClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <cerrno>

#include "app/ctl/PermissionHint.h"
#include "core/ProgramFolder.h"

namespace kv {

namespace {

namespace fs = std::filesystem;
using asio::local::stream_protocol;

// A server that accepted the request answers at once; this only guards against a hung one.
constexpr int kReplyTimeoutSeconds = 30;

// Permission errors get the shared permission hint; every other connect failure is described as no
// server answering at that home.
void ExplainNoServer(const fs::path& home, const fs::path& socketPath, const std::error_code& ec,
                     std::ostream& err) {
  if (ec == asio::error::access_denied || ec == std::errc::permission_denied) {
    err << "kvserverctl: permission denied on " << socketPath.string() << ": " << kPermissionHint;
    return;
  }
  err << "kvserverctl: no server answers at " << home.string() << " (" << socketPath.string()
      << "): is kvserverd running with --home " << home.string() << "?\n";
}

std::optional<ControlReply> Ask(const fs::path& home, const std::string& requestLine,
                                std::ostream& err, bool& noServer, bool explainNoServer) {
  const fs::path socketPath = ControlSocketPath(home);
  asio::io_context io;
  stream_protocol::socket socket(io);
  std::error_code ec;
  socket.connect(stream_protocol::endpoint(socketPath.string()), ec);
  // No socket file, or one that nobody listens on (left by a crash).
  noServer = ec == asio::error::connection_refused ||
             (ec.category() == asio::error::get_system_category() && ec.value() == ENOENT);
  // In quiet mode only the not-running case is silenced; permission and other errors are still
  // explained.
  if (ec) {
    if (!noServer || explainNoServer) ExplainNoServer(home, socketPath, ec, err);
    return std::nullopt;
  }
  // SO_RCVTIMEO bounds the blocking read below, so a hung server yields an empty line after 30
  // seconds instead of a wait forever.
  timeval timeout{kReplyTimeoutSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  asio::write(socket, asio::buffer(requestLine + "\n"), ec);
  // Read even when the write failed: a server refusing an oversized request says so first.
  std::string line;
  // Read errors such as end of stream before a newline are not checked; whatever arrived is kept,
  // and only an empty result counts as no answer.
  asio::read_until(socket, asio::dynamic_buffer(line), '\n', ec);
  if (line.empty()) {
    err << "kvserverctl: the server at " << home.string() << " did not answer\n";
    return std::nullopt;
  }
  // The dynamic buffer may hold bytes past the first newline, so only the first line is parsed.
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  ControlReply reply = ParseControlReply(line);
  // A well-formed reply that reports failure has its error printed and is returned as no reply.
  if (!reply.ok) {
    err << "kvserverctl: " << reply.error << "\n";
    return std::nullopt;
  }
  return reply;
}

}  // namespace

std::optional<ControlReply> AskServer(const fs::path& home, const std::string& requestLine,
                                      std::ostream& err) {
  bool noServer = false;
  return Ask(home, requestLine, err, noServer, true);
}

std::optional<ControlReply> AskServerIfRunning(const fs::path& home, const std::string& requestLine,
                                               std::ostream& err, bool& noServer) {
  return Ask(home, requestLine, err, noServer, false);
}

}  // namespace kv
