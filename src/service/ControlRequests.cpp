/*
 * Turns one control line into one reply line. ParseControlRequest reads the line, and Answer
 * dispatches by command to the Service and formats the result with the protocol's reply builders;
 * every failing Status becomes an error reply carrying its message. The alert test is the one
 * command answered later: AnswerControlRequest takes it aside and replies when the sender's
 * answers arrive, while every other command is answered at once.
 */
#include "service/ControlRequests.h"

#include <optional>

#include "core/Actor.h"
#include "core/Status.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "net/ControlProtocol.h"
#include "service/Service.h"

namespace kv {

namespace {

PoolSettingsChange::Kind ChangeKindOf(const ControlRequest& request) {
  switch (request.command) {
    case ControlCommand::Password:
      return PoolSettingsChange::Kind::kPassword;
    case ControlCommand::Caption:
      return PoolSettingsChange::Kind::kCaption;
    // Reached for Mac add and remove: any action other than kAdd is taken as a removal. Mac list
    // never gets here.
    default:
      return request.macAction == MacAction::kAdd ? PoolSettingsChange::Kind::kMacAdd
                                                  : PoolSettingsChange::Kind::kMacRemove;
  }
}

std::string HandleSettings(Service& service, const ControlRequest& request, const Actor& actor) {
  PoolSettings settings;
  // Listing MACs only reads the pool's settings. Every other settings command edits them and
  // replies with the edit's message and the settings after the edit.
  if (request.command == ControlCommand::Mac && request.macAction == MacAction::kList) {
    if (Status status = service.ReadPoolSettings(request.pool, settings); !status) {
      return ControlErrorReply(status.error());
    }
    return ControlSettingsReply("", PoolSettingsJson(settings));
  }
  const PoolSettingsChange change{
      .kind = ChangeKindOf(request), .poolId = request.pool, .value = request.value};
  std::string done;
  if (Status status = service.EditPoolSettings(change, actor, settings, done); !status) {
    return ControlErrorReply(status.error());
  }
  return ControlSettingsReply(done, PoolSettingsJson(settings));
}

std::string Answer(Service& service, const ControlRequest& request, const Actor& actor) {
  // A line that failed to parse is answered with the parser's own error before any command runs.
  if (!request.ok()) return ControlErrorReply(request.error);
  switch (request.command) {
    case ControlCommand::Status:
      return ControlStatusReply(service.StatusValue());
    case ControlCommand::Hint:
      // The pool is looked up by key, letter case ignored.
      if (const std::optional<HintReach> reach =
              service.SendServerHint(request.pool, request.text, actor)) {
        return ControlHintReply(reach->reached, reach->byDatagram, reach->byTcp);
      }
      // The pool id arrives in GBK and is converted, so the error line is UTF-8.
      return ControlErrorReply("no pool with id \"" + GbkToUtf8(request.pool) + "\"");
    case ControlCommand::Refresh:
      service.RefreshData(actor);
      return ControlOkReply();
    case ControlCommand::Release: {
      Json released;
      if (const Status status =
              service.ReleaseSeat(request.pool, request.code, request.host, actor, released);
          !status) {
        return ControlErrorReply(status.error());
      }
      return ControlReleaseReply(released);
    }
    case ControlCommand::Note: {
      std::string mac;
      if (const Status status =
              service.SettingsEdit().SetNote(request.mac, request.note, actor.text, mac);
          !status) {
        return ControlErrorReply(status.error());
      }
      // The reply carries the MAC as SetNote returns it and the note trimmed of blanks.
      return ControlNoteReply(mac, std::string(Trim(request.note)));
    }
    case ControlCommand::AlertTest:
      // AnswerControlRequest replies to this command before calling Answer. A line that does reach
      // here leaves the switch and gets the closing error reply.
      break;  // answered later (AnswerControlRequest)
    case ControlCommand::Password:
    case ControlCommand::Mac:
    case ControlCommand::Caption:
      return HandleSettings(service, request, actor);
    case ControlCommand::Reload: {
      ReloadReport report;
      if (const Status status = service.Reload(actor.text, report); !status) {
        return ControlErrorReply(status.error());
      }
      return ControlReloadReply(report.changes, report.restart, report.warnings);
    }
  }
  // Also reached for any command that no case names.
  return ControlErrorReply("unknown command");
}

}  // namespace

Json PoolSettingsJson(const PoolSettings& settings) {
  Json macs = Json::array();
  for (const std::string& mac : settings.macs) macs.push_back(GbkToUtf8(mac));
  return Json{{"id", GbkToUtf8(settings.poolId)},
              {"caption", GbkToUtf8(settings.caption)},
              {"hasPassword", settings.hasPassword},
              {"macs", std::move(macs)}};
}

std::string HandleControlRequest(Service& service, const std::string& line, const Actor& actor) {
  return Answer(service, ParseControlRequest(line), actor);
}

void AnswerControlRequest(Service& service, const std::string& line, const Actor& actor,
                          ControlChannel::Respond respond) {
  const ControlRequest request = ParseControlRequest(line);
  if (request.ok() && request.command == ControlCommand::AlertTest) {
    // respond is moved into the callback, which runs once the sender has every channel's answer;
    // an empty list means no channel was configured.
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
