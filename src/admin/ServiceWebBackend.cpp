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
                                        const std::string& host) {
  Json released;
  ActionResult result;
  result.status = host_.ReleaseSeat(Utf8ToGbk(pool), Utf8ToGbk(code), Utf8ToGbk(host), released);
  if (result.status) {
    std::lock_guard lock(mutex_);
    status_.reset();  // the next poll shows the seat free
  }
  return result;
}

ActionResult ServiceWebBackend::Hint(const std::string& pool, const std::string& text) {
  ActionResult result;
  const std::optional<HintReach> reach =
      host_.SendServerHint(Utf8ToGbk(pool), std::string(Trim(Utf8ToGbk(text))));
  if (!reach) {
    result.status = Status::Error(ErrorCode::kNotFound, "no pool with id \"" + pool + "\"");
  } else {
    result.reached = reach->reached;
    result.byDatagram = reach->byDatagram;
    result.byTcp = reach->byTcp;
  }
  return result;
}

ActionResult ServiceWebBackend::Refresh() {
  host_.RefreshData();
  return {};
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
