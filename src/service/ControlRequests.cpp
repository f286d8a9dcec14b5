#include "service/ControlRequests.h"

#include <optional>

#include "core/Status.h"
#include "core/TextCodec.h"
#include "net/ControlProtocol.h"
#include "service/Service.h"

namespace kv {

std::string HandleControlRequest(Service& service, const std::string& line) {
  const ControlRequest request = ParseControlRequest(line);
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
    case ControlCommand::Reload: {
      ReloadReport report;
      if (const Status status = service.Reload("ctl", report); !status) {
        return ControlErrorReply(status.error());
      }
      return ControlReloadReply(report.changes, report.restart, report.warnings);
    }
  }
  return ControlErrorReply("unknown command");
}

}  // namespace kv
