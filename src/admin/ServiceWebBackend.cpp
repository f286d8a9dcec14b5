#include "admin/ServiceWebBackend.h"

#include <utility>

#include "admin/HistoryJson.h"
#include "admin/PlanningJson.h"
#include "core/ConfigStore.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"

namespace kv {

ServiceWebBackend::ServiceWebBackend(ServiceHost& host, std::filesystem::path home)
    : host_(host), home_(std::move(home)), historyDatabase_(HistoryDatabasePath(home_)) {}

std::shared_ptr<const nlohmann::json> ServiceWebBackend::CurrentStatus() const {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!status_ || now - statusBuilt_ >= kStatusAge) {
    status_ = std::make_shared<const nlohmann::json>(nlohmann::json(host_.StatusValue()));
    statusBuilt_ = now;
  }
  return status_;
}

ServiceCounters ServiceWebBackend::Counters() const { return host_.Counters(); }

ActionResult ServiceWebBackend::Release(const std::string& pool, const std::string& code,
                                        const std::string& host, const Actor& actor) {
  Json released;
  ActionResult result;
  result.status =
      host_.ReleaseSeat(Utf8ToGbk(pool), Utf8ToGbk(code), Utf8ToGbk(host), actor, released);
  if (result.status) {
    std::lock_guard lock(mutex_);
    status_.reset();  // the next poll shows the seat free
  }
  return result;
}

ActionResult ServiceWebBackend::Hint(const std::string& pool, const std::string& text,
                                     const Actor& actor) {
  ActionResult result;
  const std::optional<HintReach> reach =
      host_.SendServerHint(Utf8ToGbk(pool), std::string(Trim(Utf8ToGbk(text))), actor);
  if (!reach) {
    result.status = Status::Error(ErrorCode::kNotFound, "no pool with id \"" + pool + "\"");
  } else {
    result.reached = reach->reached;
    result.byDatagram = reach->byDatagram;
    result.byTcp = reach->byTcp;
  }
  return result;
}

ActionResult ServiceWebBackend::Refresh(const Actor& actor) {
  host_.RefreshData(actor);
  return {};
}

nlohmann::json ServiceWebBackend::PoolSettings() {
  Json settings;
  host_.WithSettingsEdit([&](WebSettingsEdit& edit) { settings = edit.PoolSettings(); });
  return nlohmann::json(settings);
}

ActionResult ServiceWebBackend::Edit(
    const std::function<Status(WebSettingsEdit&, std::string& done)>& edit) {
  ActionResult result;
  host_.WithSettingsEdit(
      [&](WebSettingsEdit& editor) { result.status = edit(editor, result.message); });
  if (result.status) {
    std::lock_guard lock(mutex_);
    status_.reset();
  }
  return result;
}

ActionResult ServiceWebBackend::SetCaption(const std::string& pool, const std::string& caption,
                                           const std::string& actor) {
  return Edit([&](WebSettingsEdit& edit, std::string& done) {
    return edit.SetCaption(pool, caption, actor, done);
  });
}

ActionResult ServiceWebBackend::SetPassword(const std::string& pool, const std::string& password,
                                            const std::string& actor) {
  return Edit([&](WebSettingsEdit& edit, std::string& done) {
    return edit.SetPassword(pool, password, actor, done);
  });
}

ActionResult ServiceWebBackend::EditMacList(const std::string& pool, MacEdit what,
                                            const std::string& mac, const std::string& actor) {
  const MacListAction action = what == MacEdit::kAdd ? MacListAction::kAdd : MacListAction::kRemove;
  return Edit([&](WebSettingsEdit& edit, std::string& done) {
    return edit.EditMacList(pool, action, mac, actor, done);
  });
}

ActionResult ServiceWebBackend::SetNote(const std::string& mac, const std::string& note,
                                        const std::string& actor) {
  return Edit([&](WebSettingsEdit& edit, std::string& done) {
    std::string stored;
    Status status = edit.SetNote(mac, note, actor, stored);
    if (!status) return Status::Error(status.code(), "备注未保存：" + status.error());
    done = Trim(note).empty() ? "已删除 " + stored + " 的备注" : "已保存 " + stored + " 的备注";
    return status;
  });
}

void ServiceWebBackend::Log(const std::string& source, const std::string& lineUtf8) {
  host_.Log(source, lineUtf8);
}

HistoryReply ServiceWebBackend::HistoryEvents(const HistoryRequest& request) const {
  return HistoryEventsJson(historyDatabase_, request);
}

HistoryReply ServiceWebBackend::HistoryCsv(const HistoryRequest& request) const {
  return HistoryCsvJson(historyDatabase_, request);
}

HistoryReply ServiceWebBackend::Usage(UsageSpan span) const {
  return UsageJson(historyDatabase_, span);
}

HistoryReply ServiceWebBackend::Refusals(int days) const {
  return RefusalsJson(historyDatabase_, days);
}

int ServiceWebBackend::NearFullPercent() const {
  return ConfigStore(home_).Snapshot().Alerts().percent;
}

HistoryReply ServiceWebBackend::Report(ReportPeriod period) const {
  return PlanningJson(historyDatabase_, period, NearFullPercent(),
                      std::chrono::system_clock::now());
}

HistoryReply ServiceWebBackend::ReportCsv(ReportPeriod period) const {
  return PlanningCsvJson(historyDatabase_, period, NearFullPercent(),
                         std::chrono::system_clock::now());
}

}  // namespace kv
