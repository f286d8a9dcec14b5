/*
 * Runs a ControlChannel on a Unix socket under a temporary program folder and talks to it as a
 * client would. Exchange connects, writes a request, may end its writing side, and reads the reply
 * until the server closes. The fixture runs the channel's io_context on its own thread, kept alive
 * by a work guard until Stop releases the guard, posts Close onto that thread and joins it. The
 * tests cover one-line request parsing, replies given later from another thread, the peer's user
 * id and oversized requests. They also check the socket file's mode and removal, and how Open
 * treats a stale socket, a live one and a regular file.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/ControlChannel.h"
#include "support/TempFolder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using asio::local::stream_protocol;

// Everything the peer sends until it closes.
std::string Exchange(const fs::path& socketPath, const std::string& bytes, bool endWriting) {
  asio::io_context io;
  stream_protocol::socket socket(io);
  socket.connect(stream_protocol::endpoint(socketPath.string()));
  // Errors are collected and not checked, so a refused or cut exchange still returns whatever
  // reply arrived.
  std::error_code ec;
  // The server may close before it has read everything (an oversized request).
  asio::write(socket, asio::buffer(bytes), ec);
  // Without a newline, ending the send side is how the server learns the request is complete.
  if (endWriting) socket.shutdown(stream_protocol::socket::shutdown_send, ec);
  std::string reply;
  // Reading to end of stream gathers the whole reply, since the server closes after answering one
  // line.
  asio::read(socket, asio::dynamic_buffer(reply), ec);
  return reply;
}

// A channel whose handler echoes the request, served by its own io_context thread.
class ControlChannelTest : public ::testing::Test {
 protected:
  void TearDown() override { Stop(); }
  void Run() {
    thread_ = std::thread([this] { io_.run(); });
  }
  void Stop() {
    // Dropping the guard lets run() return once Close has ended the channel's pending work. Close
    // is posted, so it runs on the io thread and not alongside a handler.
    work_.reset();
    if (channel_) asio::post(io_, [this] { channel_->Close(); });
    // If Run was never called there is nothing to join. TearDown may call Stop again after a test
    // already did.
    if (thread_.joinable()) thread_.join();
  }
  ControlChannel& Make() {
    channel_ = std::make_unique<ControlChannel>(
        io_, socketPath_, [this](const std::string& request, const ControlPeer& peer) {
          // Written on the io thread and read by the test thread, hence the atomic member.
          lastPeerUid_ = peer.uid ? static_cast<long>(*peer.uid) : -1;
          return "echo:" + request;
        });
    return *channel_;
  }

  TempFolder folder_{"kvctl"};
  const fs::path& home_ = folder_.Path();
  fs::path socketPath_ = home_ / "cfg" / "kvserver.sock";
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::unique_ptr<ControlChannel> channel_;
  std::thread thread_;
  std::atomic<long> lastPeerUid_{-2};  // -2: no request yet; -1: the kernel did not say
};

// A reply given later, from another thread (as the alert test gives its channels' answers),
// reaches the client that waits for it.
TEST_F(ControlChannelTest, AReplyGivenLaterFromAnotherThreadArrives) {
  std::vector<std::thread> responders;
  channel_ = std::make_unique<ControlChannel>(
      io_, socketPath_,
      ControlChannel::DeferredHandler([&responders](const std::string& request, const ControlPeer&,
                                                    ControlChannel::Respond respond) {
        // The respond callback is moved into a new thread that answers 50 ms later, after the
        // handler has already returned.
        responders.emplace_back([request, respond = std::move(respond)] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          respond("later:" + request);
        });
      }));
  ASSERT_TRUE(channel_->Open().ok());
  Run();
  // No send shutdown: the newline alone ends the request, and the client waits until the deferred
  // reply arrives and the server closes.
  EXPECT_EQ(Exchange(socketPath_, "alert-test\n", false), "later:alert-test\n");
  Stop();
  // The responders are joined after Stop; each has already replied, since the exchange above
  // received its answer.
  for (std::thread& responder : responders) responder.join();
}

TEST_F(ControlChannelTest, AnswersOneLinePerConnectionAndCloses) {
  ASSERT_TRUE(Make().Open().ok());
  Run();
  struct Case {
    const char* name;
    std::string sent;
    bool endWriting;
    std::string expected;
  };
  // A carriage return before the newline is dropped, and a request without a newline is answered
  // once the client ends writing. An empty request gets no reply at all.
  const Case cases[] = {
      {.name = "a line", .sent = "status\n", .endWriting = false, .expected = "echo:status\n"},
      {.name = "only the first line counts",
       .sent = "one\ntwo\n",
       .endWriting = false,
       .expected = "echo:one\n"},
      {.name = "CRLF", .sent = "crlf\r\n", .endWriting = false, .expected = "echo:crlf\n"},
      {.name = "no newline, end of stream",
       .sent = "tail",
       .endWriting = true,
       .expected = "echo:tail\n"},
      {.name = "nothing at all", .sent = "", .endWriting = true, .expected = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Exchange(socketPath_, c.sent, c.endWriting), c.expected);
  }
}

// The service names the user at the other end in its log and history.
TEST_F(ControlChannelTest, TellsTheHandlerWhoIsAtTheOtherEnd) {
  ASSERT_TRUE(Make().Open().ok());
  Run();
  EXPECT_EQ(Exchange(socketPath_, "who\n", false), "echo:who\n");
  // The peer's uid is the one reported for the connecting process, here the test's own.
  EXPECT_EQ(lastPeerUid_.load(), static_cast<long>(::getuid()));
}

TEST_F(ControlChannelTest, RefusesAnOversizedRequest) {
  ASSERT_TRUE(Make().Open().ok());
  Run();
  // Ten bytes past kMaxRequestBytes, before any newline, must be refused with a JSON error. The
  // server may close before reading all of it, which Exchange tolerates.
  const std::string huge(ControlChannel::kMaxRequestBytes + 10, 'x');
  const std::string reply = Exchange(socketPath_, huge + "\n", false);
  EXPECT_NE(reply.find("\"ok\":false"), std::string::npos) << reply;
  // The refusal closes only that connection; the channel goes on accepting new ones.
  EXPECT_EQ(Exchange(socketPath_, "after\n", false), "echo:after\n");
}

TEST_F(ControlChannelTest, SocketIsForOwnerAndGroupAndRemovedOnClose) {
  ASSERT_TRUE(Make().Open().ok());
  struct stat info {};
  ASSERT_EQ(::stat(socketPath_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Owner and group may read and write; everyone else gets nothing.
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  channel_->Close();
  EXPECT_FALSE(fs::exists(socketPath_));
}

TEST_F(ControlChannelTest, ReplacesAStaleSocketButNotALiveOne) {
  {
    // A socket file left behind by a crashed run: bound, nobody listening any more.
    asio::io_context other;
    fs::create_directories(socketPath_.parent_path());
    // The acceptor binds the path and is destroyed at the end of the block, leaving a socket file
    // that nobody listens on.
    stream_protocol::acceptor stale(other, stream_protocol::endpoint(socketPath_.string()));
  }
  ASSERT_TRUE(fs::exists(socketPath_));
  // Open finds nothing answering on the old socket and replaces it.
  ASSERT_TRUE(Make().Open().ok());
  Run();

  asio::io_context secondIo;
  ControlChannel second(secondIo, socketPath_,
                        [](const std::string&, const ControlPeer&) { return ""; });
  const Status status = second.Open();
  ASSERT_FALSE(status.ok());
  // The error names the program folder, two levels above the socket path.
  EXPECT_EQ(status.error(), "another server is running at " + home_.string());
  second.Close();  // must leave the running server's socket alone
  EXPECT_EQ(Exchange(socketPath_, "still\n", false), "echo:still\n");
}

TEST_F(ControlChannelTest, RefusesAFileThatIsNotASocket) {
  fs::create_directories(socketPath_.parent_path());
  { std::ofstream(socketPath_) << "data"; }
  // A regular file at the socket path makes Open fail and is left in place.
  EXPECT_FALSE(Make().Open().ok());
  EXPECT_TRUE(fs::exists(socketPath_));
}

}  // namespace
}  // namespace kv
