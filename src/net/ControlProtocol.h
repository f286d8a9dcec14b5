// The messages of the control channel: one JSON object per line, UTF-8.
//   requests: {"command":"status"} | {"command":"hint","pool":ID,"text":TEXT} |
//             {"command":"refresh"} | {"command":"release","pool":ID,"code":CODE,"host":HOST} |
//             {"command":"note","mac":MAC,"note":TEXT} (an empty or missing note removes it) |
//             {"command":"alert-test"} |
//             {"command":"password","pool":ID,"password":TEXT} (empty: none) |
//             {"command":"mac","pool":ID,"action":"list"|"add"|"remove","mac":MAC} |
//             {"command":"caption","pool":ID,"caption":TEXT} | {"command":"reload"}
//   replies:  {"ok":true} | {"ok":true,"reached":N,"byDatagram":D,"byTcp":T} (hint) |
//             {"ok":true,"status":{...}} | {"ok":true,"released":[...]} |
//             {"ok":true,"mac":MAC,"note":TEXT} (note) |
//             {"ok":true,"answers":[{"channel","delivered","answer"}]} (alert-test) |
//             {"ok":true,"done":TEXT,"pool":{"id","caption","hasPassword","macs":[...]}}
//             (password, mac, caption; "done" says what was stored, "" for a list) |
//             {"ok":true,"changes":[TEXT...],"restart":[TEXT...],"warnings":[TEXT...]} (reload) |
//             {"ok":false,"error":"..."}
// The service parses requests and builds replies here; kvserverctl builds requests and reads
// replies. Ids and texts cross the socket as UTF-8 and are GBK inside the service.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Insertion order is kept, so a reply reads in the order of its documentation.
using Json = nlohmann::ordered_json;

enum class ControlCommand {
  Status,
  Hint,
  Refresh,
  Release,
  Note,
  AlertTest,
  Password,
  Mac,
  Caption,
  Reload
};

// What a "mac" request does with the pool's MAC allow-list.
enum class MacAction { kList, kAdd, kRemove };

struct ControlRequest {
  ControlCommand command = ControlCommand::Status;
  std::string pool;   // hint, release: the pool id (GBK)
  std::string text;   // hint: the text (GBK), outer blanks trimmed as the send button does
  std::string code;   // release: the product code (GBK)
  std::string host;   // release: a computer name (GBK) or an IP address
  std::string mac;    // note: the workstation's MAC address as typed
  std::string note;   // note: the text (UTF-8, as notes are kept); empty removes the note
  std::string value;  // password: the password; mac: the MAC address; caption: the caption (GBK)
  MacAction macAction = MacAction::kList;
  std::string error;  // not empty: the request was malformed; the reply says why (UTF-8)

  bool ok() const { return error.empty(); }
};

ControlRequest ParseControlRequest(const std::string& line);

// One seat an administrator's release freed, as the release reply reports it.
struct ReleasedSeat {
  std::string poolId;  // GBK, as in the inventory
  std::string code;
  std::string hostName;
  std::string ip;
  std::string mac;
  bool wasConnected = false;  // false: it was only requesting
  int connectionsEnded = 0;
};

// The "released" member of a release reply (UTF-8).
Json ReleasedSeatsJson(const std::vector<ReleasedSeat>& seats);

// Reply lines (without the newline).
std::string ControlOkReply();
std::string ControlHintReply(int reached, int byDatagram, int byTcp);
std::string ControlStatusReply(const Json& status);
std::string ControlReleaseReply(const Json& released);
std::string ControlNoteReply(std::string_view mac, std::string_view noteUtf8);
// What a reload changed, what waits for a restart, and what it noticed (UTF-8 lines).
std::string ControlReloadReply(const std::vector<std::string>& changes,
                               const std::vector<std::string>& restart,
                               const std::vector<std::string>& warnings);
std::string ControlErrorReply(std::string_view messageUtf8);
std::string ControlAlertTestReply(const Json& answers);
// `pool`: {"id","caption","hasPassword","macs"}, UTF-8.
std::string ControlSettingsReply(std::string_view doneUtf8, const Json& pool);

// The client side, for kvserverctl. Texts are UTF-8.
std::string StatusRequestLine();
std::string HintRequestLine(std::string_view poolUtf8, std::string_view textUtf8);
std::string RefreshRequestLine();
std::string AlertTestRequestLine();
std::string ReloadRequestLine();
std::string ReleaseRequestLine(std::string_view poolUtf8, std::string_view codeUtf8,
                               std::string_view hostUtf8);
std::string NoteRequestLine(std::string_view mac, std::string_view noteUtf8);

std::string PasswordRequestLine(std::string_view poolUtf8, std::string_view passwordUtf8);
// `action`: "list", "add" or "remove"; `mac` empty for a list.
std::string MacRequestLine(std::string_view poolUtf8, std::string_view action,
                           std::string_view macUtf8);
std::string CaptionRequestLine(std::string_view poolUtf8, std::string_view captionUtf8);

struct ControlReply {
  bool ok = false;
  std::string error;  // when !ok (UTF-8)
  Json body;          // the whole reply object
};
// A reply that is not valid JSON or lacks "ok" reads as an error reply saying so.
ControlReply ParseControlReply(const std::string& line);

}  // namespace kv
