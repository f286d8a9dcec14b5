// A workstation of the load modes that talk TCP: "v" (version requests on one connection),
// "cycle" (request, connect, release and exit on a new connection each time) and "hold"
// (request and connect once, then stay and answer the server's probes).
#pragma once

#include <netinet/in.h>

#include <string>

#include "app/client/LoadContext.h"
#include "app/client/LoadHost.h"
#include "app/client/UniqueFd.h"

namespace kv::client {

class TcpWorkstation final : public LoadHost {
 public:
  TcpWorkstation(LoadContext& context, std::size_t index, in_addr address);

  void Start() override;
  void OnReady(std::uint32_t events) override;
  void OnWake() override;
  void Finish(LoadStats& stats) const override;

 private:
  enum class Step {
    kIdle,     // nothing to do (budget spent, or a held workstation that gave up)
    kBackoff,  // waiting to try again after a failure
    kConnecting,
    kAwaitVersion,
    kAwaitAccept,  // "C1" to "ConnectS"
    kAwaitGrant,   // the reply to the connect command
    kReleasing,    // release sent; the exit follows after a gap
    kHolding,
  };

  void Connect();
  void OnConnected();
  void ReadAll();
  void HandleChunk(std::string_view chunk);
  void HandleReply(std::string_view reply);
  void HandleGrant(std::string_view reply);
  void SendVersion();
  bool Send(const std::string& bytes);
  void Await(Step step);
  void CompleteCycle();
  void ReportSetup(bool ok);
  // Counts the failure in `counter` and closes; v and cycle try again after a pause. A held
  // workstation tries its set-up again, with longer and longer pauses, after a failure on the
  // way (`onTheWay`: no connection, no answer in time, the link lost), not after the server's no.
  void Fail(std::uint64_t& counter, bool onTheWay = true);
  void Close();

  LoadContext& context_;
  const LoadOptions& options_;
  std::size_t index_;
  in_addr address_;
  std::string requestCommand_;  // the "R" ConnectS command, on the wire
  std::string connectCommand_;
  std::string releaseCommand_;
  std::string exitCommand_;
  UniqueFd fd_;
  Step step_ = Step::kIdle;
  LoadClock::time_point started_;  // of the operation under way
  bool setupReported_ = false;
  int setupAttempts_ = 0;  // of a held workstation's set-up
  bool probed_ = false;
};

}  // namespace kv::client
