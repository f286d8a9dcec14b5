// The web page's view of the service: status from a snapshot rebuilt at most once a second
// (however many browsers poll, the service thread builds one status a second), actions posted
// to the service thread, history read from the database. Thread-safe: HTTP threads call it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "service/ServiceHost.h"
#include "service/WebSettingsEdit.h"
#include "web/WebBackend.h"

namespace kv {

class ServiceWebBackend final : public WebBackend {
 public:
  ServiceWebBackend(ServiceHost& host, std::filesystem::path historyDatabase);

  std::shared_ptr<const nlohmann::json> CurrentStatus() const override;
  ServiceCounters Counters() const override;
  ActionResult Release(const std::string& pool, const std::string& code,
                       const std::string& host) override;
  ActionResult Hint(const std::string& pool, const std::string& text) override;
  ActionResult Refresh() override;
  nlohmann::json PoolSettings() override;
  ActionResult SetCaption(const std::string& pool, const std::string& caption,
                          const std::string& actor) override;
  ActionResult SetPassword(const std::string& pool, const std::string& password,
                           const std::string& actor) override;
  ActionResult EditMacList(const std::string& pool, MacEdit edit, const std::string& mac,
                           const std::string& actor) override;
  ActionResult SetNote(const std::string& mac, const std::string& note,
                       const std::string& actor) override;
  HistoryReply HistoryEvents(const HistoryRequest& request) const override;
  HistoryReply HistoryCsv(const HistoryRequest& request) const override;
  HistoryReply Usage(UsageSpan span) const override;
  HistoryReply Refusals(int days) const override;

 private:
  // Runs one edit on the service thread; a note shows in the next status.
  ActionResult Edit(const std::function<Status(WebSettingsEdit&, std::string& done)>& edit);

  static constexpr std::chrono::seconds kStatusAge{1};

  ServiceHost& host_;
  const std::filesystem::path historyDatabase_;
  mutable std::mutex mutex_;  // guards the snapshot
  mutable std::shared_ptr<const nlohmann::json> status_;
  mutable std::chrono::steady_clock::time_point statusBuilt_{};
};

}  // namespace kv
