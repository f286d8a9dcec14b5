// A workstation on a loopback TCP connection, for kvserver-screenshots and the window tests:
// it connects from its own address in 127.0.0.0/8 and speaks the TCP command protocol one
// command at a time, waiting for each reply.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

class DemoWorkstation {
 public:
  // Connects from `localIp` (a loopback address) to `serverIp`:`port`; null on failure.
  static std::unique_ptr<DemoWorkstation> Connect(const std::string& localIp,
                                                  const std::string& serverIp, int port);
  explicit DemoWorkstation(int fd) : fd_(fd) {}  // takes over the socket
  ~DemoWorkstation();
  DemoWorkstation(const DemoWorkstation&) = delete;
  DemoWorkstation& operator=(const DemoWorkstation&) = delete;

  bool Send(std::string_view bytes);
  // The bytes of the next read, or nothing when none arrive within `timeoutMs`.
  std::optional<std::string> Receive(int timeoutMs);
  // Sends a command and waits for its reply.
  std::optional<std::string> Ask(std::string_view command, int timeoutMs = 5000);

 private:
  int fd_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be found).
int FreeLoopbackTcpPort();

}  // namespace kv
