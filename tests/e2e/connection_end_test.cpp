// Every way a workstation's connection ends frees its seat at once, and only its own: the
// workstation closing or resetting its link, a reset with output still queued, a workstation
// that stops reading while the server's output for it piles up, the administrator's release,
// and a refresh scan that unregisters a connection that does not answer. An end the server
// decides is also seen by the workstation: its link closes, so that it knows it must ask again.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/HintText.h"
#include "e2e/child_process.h"
#include "e2e/e2e_fixture.h"
#include "net/ControlProtocol.h"

namespace kv::e2e {
namespace {

constexpr int kBystander = 9;

class ConnectionEnds : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override { server.SetScanTickMs(200); }

  std::vector<std::string> ConnectedToP02SA() const {
    return Hosts(server_.Status(), "P02", "SA", "connected");
  }
  ::testing::AssertionResult ConnectedBecome(const std::vector<std::string>& expected) const {
    std::vector<std::string> last;
    if (server_.StatusBecomes([&](const nlohmann::json& status) {
          last = Hosts(status, "P02", "SA", "connected");
          return last == expected;
        })) {
      return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << "connected to P02/SA:";
    for (const auto& ip : last) failure << " " << ip;
    return failure;
  }

  // 60,000 bytes of hints on every connection, in hints as long as a hint may be, asked for
  // straight on the control socket, many at once (kvserverctl for each would take long); the
  // bystander reads its copy.
  void BigHint(TcpClient& bystander) {
    constexpr std::size_t kAtOnce = 50;
    const std::string line = HintRequestLine("P02", std::string(kMaxHintCharacters, 'x')) + "\n";
    for (std::size_t sent = 0; sent < 60000; sent += kAtOnce * kMaxHintCharacters) {
      ASSERT_EQ(AskControlSocket(line, kAtOnce), kAtOnce);
      bystander.Receive(1ms);
    }
    bystander.Receive(20ms);
  }

  // `line` on `count` control connections at once; how many replies said "ok".
  std::size_t AskControlSocket(const std::string& line, std::size_t count) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (server_.Home() / "cfg" / "kvserver.sock").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    std::vector<int> fds;
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      }
      fds.push_back(fd);
    }
    std::size_t ok = 0;
    for (const int fd : fds) {
      std::string reply;
      char buffer[256];
      for (ssize_t got = 0; reply.find('\n') == std::string::npos &&
                            (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(got));
      }
      if (reply.find("\"ok\":true") != std::string::npos) ++ok;
      ::close(fd);
    }
    return ok;
  }
};

TEST_F(ConnectionEnds, EveryEndFreesTheSeatOnceAndOnlyItsOwn) {
  TcpClient bystander(WorkstationIp(kBystander), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(bystander, "SA", "P02", kBystander));

  struct Case {
    const char* name;
    int workstation;
    int receiveBuffer = 0;
    // Ends the link of the workstation; returns whether the server's side of the end was seen.
    std::function<bool(TcpClient& link)> end;
    bool serverCloses = false;  // the workstation sees its link closed by the server
  };
  const Case cases[] = {
      {.name = "orderly close",
       .workstation = 2,
       .end =
           [](TcpClient& link) {
             link.Close();
             return true;
           }},
      {.name = "reset",
       .workstation = 3,
       .end =
           [](TcpClient& link) {
             link.Reset();
             return true;
           }},
      {.name = "reset with output still queued for it",
       .workstation = 4,
       .receiveBuffer = 4096,
       .end =
           [&](TcpClient& link) {
             for (int i = 0; i < 5; ++i) BigHint(bystander);
             link.Reset();
             return true;
           }},
      {.name = "stops reading while its output piles up",
       .workstation = 5,
       .receiveBuffer = 4096,
       .end =
           [&](TcpClient&) {
             // Beyond 1 MiB of unread output (and what the socket buffers hold) the server
             // lets the link go.
             for (int i = 0; i < 300; ++i) {
               BigHint(bystander);
               if (HasFatalFailure()) return false;
               if (i % 10 == 9 && ConnectedToP02SA().size() == 1) return true;
             }
             return false;
           },
       .serverCloses = true},
      {.name = "released by the administrator",
       .workstation = 6,
       .end =
           [&](TcpClient&) {
             const ProgramResult result = server_.Ctl({"release", "P02", "SA", WorkstationName(6)});
             EXPECT_EQ(
                 result.out,
                 "freed the seat of WS-6 (127.0.0.6) on SA of pool P02; 1 connection ended\n");
             return result.exitCode == 0;
           },
       .serverCloses = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ip = WorkstationIp(c.workstation);
    {
      TcpClient link(ip, server_.TcpPort(), c.receiveBuffer);
      ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", c.workstation));
      ASSERT_EQ(ConnectedToP02SA(), (std::vector<std::string>{WorkstationIp(kBystander), ip}));

      ASSERT_TRUE(c.end(link));
      EXPECT_TRUE(ConnectedBecome({WorkstationIp(kBystander)}));
      if (c.serverCloses) {
        EXPECT_TRUE(link.WaitForClose());
      }
    }
    // The bystander keeps its seat and its link; the workstation is granted again, once.
    EXPECT_EQ(bystander.Ask("V"), kVersionReply);
    TcpClient again(ip, server_.TcpPort());
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(again, "SA", "P02", c.workstation));
    EXPECT_TRUE(ConnectedBecome({WorkstationIp(kBystander), ip}));
    EXPECT_EQ(server_.Status()["pools"][1]["products"][0]["inUse"], 2);
    again.Close();
    EXPECT_TRUE(ConnectedBecome({WorkstationIp(kBystander)}));
  }
}

// A scan unregisters the connection that does not answer its probes and closes it; the one
// that answers keeps its seat and its link.
TEST_F(ConnectionEnds, ScanClosesTheConnectionsItUnregisters) {
  TcpClient answering(WorkstationIp(2), server_.TcpPort());
  TcpClient silent(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(answering, "SA", "P02", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(silent, "SA", "P02", 3));

  ASSERT_EQ(server_.Ctl({"refresh"}).exitCode, 0);
  const std::string probes = answering.Receive(5s);
  ASSERT_TRUE(IsProbes(probes)) << probes;
  answering.Send("4SERVERTEST");

  // Eleven probes at 200 ms, then the end of the scan closes the link.
  EXPECT_TRUE(silent.WaitForClose(15s));
  EXPECT_TRUE(ConnectedBecome({WorkstationIp(2)}));
  EXPECT_EQ(answering.Ask("V"), kVersionReply);
  EXPECT_FALSE(answering.PeerClosed());
}

// A laptop that sleeps (a kvclient session stopped with SIGSTOP) while a scan runs wakes to find
// its link closed and its seat free, instead of using a seat that counts as free.
TEST_F(ConnectionEnds, SleepingWorkstationWakesToAClosedLinkAndAFreeSeat) {
  ChildProcess session;
  ASSERT_TRUE(
      session.Start(ProgramPath("kvclient"),
                    {"session", "--server", kServerAddress, "--port",
                     std::to_string(server_.TcpPort()), "--pool", "P02", "--code", "SA", "--name",
                     WorkstationName(1), "--mac", WorkstationMac(1), "--timeout", "2"},
                    {}, server_.Home() / "kvclient.err"));
  bool holding = false;
  while (auto line = session.ReadLine(std::chrono::seconds(10))) {
    if (line->starts_with("holding the connection")) {
      holding = true;
      break;
    }
  }
  ASSERT_TRUE(holding);
  ASSERT_TRUE(ConnectedBecome({"127.0.0.1"}));

  ASSERT_EQ(::kill(session.Pid(), SIGSTOP), 0);
  ASSERT_EQ(server_.Ctl({"refresh"}).exitCode, 0);
  EXPECT_TRUE(ConnectedBecome({}));
  // The scan has ended: the next one is counted from its end.
  EXPECT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
    return !status["refresh"]["scanning"].get<bool>() &&
           status["refresh"]["lastScanEnd"].is_string();
  }));
  ASSERT_EQ(::kill(session.Pid(), SIGCONT), 0);

  constexpr int kExitNetwork = 1;  // kvclient: the connection broke
  EXPECT_EQ(session.WaitForExit(std::chrono::seconds(10)), kExitNetwork);
  std::ifstream errors(server_.Home() / "kvclient.err");
  const std::string said((std::istreambuf_iterator<char>(errors)), {});
  EXPECT_NE(said.find("the server closed the connection"), std::string::npos) << said;
  EXPECT_EQ(ConnectedToP02SA(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kv::e2e
