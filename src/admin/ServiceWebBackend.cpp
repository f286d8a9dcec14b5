/*
 * Adapts the service host to the web page's interface. Text from the page is converted from UTF-8
 * to GBK before the host sees it, settings edits go through the host's WithSettingsEdit, and
 * history queries go straight to the readers over the database path. One mutex guards a shared
 * status snapshot, which is rebuilt when it is missing or older than kStatusAge. A successful
 * release or edit drops the snapshot, so the next poll rebuilds it.
 */
#include "admin/ServiceWebBackend.h"

#include <utility>

#include "admin/HistoryJson.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"

namespace kv {

ServiceWebBackend::ServiceWebBackend(ServiceHost& host, std::filesystem::path historyDatabase)
    : host_(host), historyDatabase_(std::move(historyDatabase)) {}

// The lock is held while the host builds the status, so callers that find it stale wait for a
// single rebuild. For example, a call 1.2 s after the last build rebuilds it, while a call 0.4 s
// after gets the same pointer.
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
  // Nothing from RefreshData is checked, so the page always gets a default result.
  host_.RefreshData();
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
  // Any MacEdit value other than kAdd becomes a removal.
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
    // A failure keeps its code under a Chinese prefix and leaves `done` empty. A note that is
    // blank after trimming counts as a deletion, and `stored`, filled by SetNote, names the entry
    // in the message.
    if (!status) return Status::Error(status.code(), "备注未保存：" + status.error());
    done = Trim(note).empty() ? "已删除 " + stored + " 的备注" : "已保存 " + stored + " 的备注";
    return status;
  });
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

}  // namespace kv
