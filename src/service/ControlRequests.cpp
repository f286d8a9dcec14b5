#include "service/ControlRequests.h"

#include <optional>

#include "core/Status.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "net/ControlProtocol.h"
#include "service/Service.h"

namespace kv {

namespace {

std::string Answer(Service& service, const ControlRequest& request, const std::string& actor) {
  if (!request.ok()) return ControlErrorReply(request.error);
  switch (request.command) {
    case ControlCommand::Status:
      return ControlStatusReply(service.StatusValue());
    case ControlCommand::Hint:
      // The pool is looked up by key, letter case ignored.
      if (const std::optional<HintReach> reach =
              service.SendServerHint(request.pool, request.text)) {
        return ControlHintReply(reach->reached, reach->byDatagram, reach->byTcp);
      }
      return ControlErrorReply("no pool with id \"" + GbkToUtf8(request.pool) + "\"");
    case ControlCommand::Refresh:
      service.RefreshData();
      return ControlOkReply();
    case ControlCommand::Release: {
      Json released;
      if (const Status status =
              service.ReleaseSeat(request.pool, request.code, request.host, released);
          !status) {
        return ControlErrorReply(status.error());
      }
      return ControlReleaseReply(released);
    }
    case ControlCommand::Note: {
      std::string mac;
      if (const Status status =
              service.SettingsEdit().SetNote(request.mac, request.note, actor, mac);
          !status) {
        return ControlErrorReply(status.error());
      }
      return ControlNoteReply(mac, std::string(Trim(request.note)));
    }
    case ControlCommand::AlertTest:
      break;  // answered later (AnswerControlRequest)
  }
  return ControlErrorReply("unknown command");
}

}  // namespace

std::string HandleControlRequest(Service& service, const std::string& line,
                                 const std::string& actor) {
  return Answer(service, ParseControlRequest(line), actor);
}

void AnswerControlRequest(Service& service, const std::string& line, const std::string& actor,
                          ControlChannel::Respond respond) {
  const ControlRequest request = ParseControlRequest(line);
  if (request.ok() && request.command == ControlCommand::AlertTest) {
    service.TestAlerts([respond = std::move(respond)](Json answers) {
      if (answers.empty()) {
        respond(ControlErrorReply(
            "no alert channel is configured: set [Alerts] MailTo or Webhook in cfg.ini"));
      } else {
        respond(ControlAlertTestReply(answers));
      }
    });
    return;
  }
  respond(Answer(service, request, actor));
}

}  // namespace kv
