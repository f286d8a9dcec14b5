// A workstation's TCP link to the server under test: connects from a chosen loopback address
// (127.0.0.N stands for one workstation), sends raw bytes and reads what comes back.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kv::e2e {

using namespace std::chrono_literals;

class TcpClient {
 public:
  // `receiveBufferBytes` (0: the system's default) keeps the link's receive window small, for a
  // workstation that stops reading.
  TcpClient(const std::string& sourceIp, int serverPort, int receiveBufferBytes = 0);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  int LocalPort() const { return localPort_; }
  // One write: the server reads each command on its own, so one command goes out per call.
  void Send(std::string_view bytes);
  // What arrives within `wait`, gathered until the link has been quiet for a moment.
  std::string Receive(std::chrono::milliseconds wait = 3s);
  // Send, then Receive.
  std::string Ask(std::string_view bytes, std::chrono::milliseconds wait = 3s);
  // Nothing arrives for a while (a command without reply).
  bool Silent(std::chrono::milliseconds wait = 300ms) { return Receive(wait).empty(); }
  // Whether the server has closed the link.
  bool PeerClosed() const { return peerClosed_; }
  // Reads (and drops) what arrives until the server closes the link or `wait` has passed;
  // whether it closed.
  bool WaitForClose(std::chrono::milliseconds wait = 10s);

  void Close();  // orderly close (FIN)
  void Reset();  // abortive close (RST), as a workstation that crashes or loses its cable

 private:
  int fd_ = -1;
  int localPort_ = 0;
  bool peerClosed_ = false;
};

}  // namespace kv::e2e
