// The messages of the control channel: one JSON object per line, UTF-8.
//   requests: {"command":"status"} | {"command":"hint","pool":ID,"text":TEXT} |
//             {"command":"refresh"}
//   replies:  {"ok":true} | {"ok":true,"reached":N} (hint) | {"ok":true,"status":{...}} |
//             {"ok":false,"error":"..."}
// The service parses requests and builds replies here; kvserverctl builds requests and reads
// replies. Ids and texts cross the socket as UTF-8 and are GBK inside the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/PageView.h"
#include "net/ServiceHost.h"

namespace kv {

enum class ControlCommand { Status, Hint, Refresh };

struct ControlRequest {
  ControlCommand command = ControlCommand::Status;
  std::string pool;   // hint: the pool id (GBK)
  std::string text;   // hint: the text (GBK), outer blanks trimmed as the send button does
  std::string error;  // not empty: the request was malformed; the reply says why (UTF-8)

  bool ok() const { return error.empty(); }
};

ControlRequest ParseControlRequest(const std::string& line);

// The status object: ports bound, bind address, listening state and every pool's page view.
// One line of UTF-8 JSON.
std::string StatusJson(const ServerSettings& settings, bool listening, int udpPort, int tcpPort,
                       const std::vector<PoolView>& pools);

// Reply lines (without the newline).
std::string ControlOkReply();
std::string ControlHintReply(int reached);
std::string ControlStatusReply(const std::string& statusJson);
std::string ControlErrorReply(std::string_view messageUtf8);

// The client side, for kvserverctl. Texts are UTF-8.
std::string StatusRequestLine();
std::string HintRequestLine(std::string_view poolUtf8, std::string_view textUtf8);
std::string RefreshRequestLine();

struct ControlReply {
  bool ok = false;
  std::string error;                  // when !ok (UTF-8)
  std::optional<std::string> status;  // the status object, pretty-printed, when present
  std::optional<int> reached;         // hint: how many workstations it reached
};
// A reply that is not valid JSON or lacks "ok" reads as an error reply saying so.
ControlReply ParseControlReply(const std::string& line);

}  // namespace kv
