#include "history/HistorySchema.h"

#include <string>

#include "history/HistoryTime.h"
#include "history/Sqlite.h"

namespace kv {

Status ReadHistoryLayout(const SqliteDb& db, int& version) {
  std::string text;
  if (Status status = db.QueryText("PRAGMA user_version", text); !status) return status;
  version = text.empty() ? 0 : std::stoi(text);
  return Status();
}

std::optional<HistoryEvent> ReadEventRow(const SqliteStatement& row) {
  const auto kind = HistoryKindFromName(row.Text(1));
  if (!kind) return std::nullopt;
  HistoryEvent event;
  event.time = FromUnixMillis(row.Int(0));
  event.kind = *kind;
  if (*kind == HistoryKind::kAlert || *kind == HistoryKind::kAlertResolved) {
    event.alert = row.Text(2);
  } else {
    event.reason = RefusalReasonFromName(row.Text(2)).value_or(RefusalReason::kNone);
  }
  event.pool = row.Text(3);
  event.product = row.Text(4);
  event.computer = row.Text(5);
  event.ip = row.Text(6);
  event.mac = row.Text(7);
  return event;
}

}  // namespace kv
