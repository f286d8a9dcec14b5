// A WebBackend without a service, for the web tests and kvweb-demo: two pools whose status can
// be changed from the test, actions that act on it, and a history made up from a fixed pattern.
// One of the workstations carries a hostile computer name.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "web/WebBackend.h"

namespace kv {

// Used as the host of the first connected QD workstation and as the host of history event 3.
inline constexpr const char* kHostileName = "<img src=x onerror=alert(1)>";
// As long a name as the service keeps (255 bytes): the page shows it cut.
inline const std::string kLongName = "长名称-" + std::string(255 - 10, 'W');

// State lives in status_ plus the recording vectors and maps, and the methods that read or change
// them take mutex_. Settings edits are kept beside status_ rather than in it.
class FakeWebBackend : public WebBackend {
 public:
  FakeWebBackend() : status_(InitialStatus()) {}

  // Fixed timestamps, with the ages passed in separately, so tests can pick ages without working
  // out times.
  static nlohmann::json Station(const std::string& host, const std::string& ip,
                                const std::string& mac, int sinceAge, int heardAge) {
    return {{"host", host},
            {"ip", ip},
            {"mac", mac},
            {"since", "2026-12-13T09:00:00+08:00"},
            {"sinceAge", sinceAge},
            {"lastHeard", "2026-12-13T10:00:00+08:00"},
            {"lastHeardAge", heardAge}};
  }

  // P01 has QD with 2 connected workstations and 1 requesting, 2 of 20 in use, and QS with none
  // connected and one requesting. That requesting QS workstation has PC-3's IP and MAC but the
  // long name. P02 has SA at 1 of 1. No product has an "over" key.
  static nlohmann::json InitialStatus() {
    using nlohmann::json;
    json qd = {{"code", "QD"},
               {"name", "清单计价"},
               {"mode", "标准版"},
               {"nodes", 20},
               {"caption", "清单计价(2+1)"}};
    qd["connected"] = json::array({Station(kHostileName, "127.0.0.2", "AA-BB-CC-DD-EE-01", 3600, 2),
                                   Station("财务室-PC", "127.0.0.3", "AA-BB-CC-DD-EE-02", 600, 5)});
    qd["requesting"] = json::array({Station("PC-3", "127.0.0.4", "AA-BB-CC-DD-EE-03", 12, 1)});
    qd["inUse"] = 2;
    json qs = {
        {"code", "QS"},
        {"name", "算量"},
        {"mode", "专业版"},
        {"nodes", 5},
        {"caption", "算量(0+0)"},
        {"inUse", 0},
        {"connected", json::array()},
        {"requesting", json::array({Station(kLongName, "127.0.0.4", "AA-BB-CC-DD-EE-03", 30, 1)})}};
    json sa = {{"code", "SA"}, {"name", "造价审计"},         {"mode", "专业版"},
               {"nodes", 1},   {"caption", "造价审计(1+0)"}, {"inUse", 1}};
    sa["connected"] =
        json::array({Station("审计-01", "127.0.0.5", "AA-BB-CC-DD-EE-05", 7200, 130)});
    sa["requesting"] = json::array();
    return {{"version", "2016.2.18"},
            {"udpPort", 5000},
            {"tcpPort", 6000},
            {"address", "127.0.0.1"},
            {"listening", true},
            {"refresh",
             {{"periodMinutes", 1},
              {"scanning", false},
              {"lastScanEnd", "2026-12-13T10:00:00+08:00"},
              {"nextScan", "2026-12-13T10:01:00+08:00"}}},
            {"history", {{"state", "ok"}, {"error", ""}, {"dropped", 0}}},
            {"pools", json::array({{{"index", 0},
                                    {"id", "P01"},
                                    {"caption", "Tallyra服务器_1"},
                                    {"products", json::array({qd, qs})}},
                                   {{"index", 1},
                                    {"id", "P02"},
                                    {"caption", "造价审计服务器"},
                                    {"products", json::array({sa})}}})}};
  }

  // Returns a copy, so a status already handed out does not change under later actions or
  // SetStatus.
  std::shared_ptr<const nlohmann::json> CurrentStatus() const override {
    std::lock_guard lock(mutex_);
    return std::make_shared<const nlohmann::json>(status_);
  }

  // Refusal counts are fixed; scans counts the Refresh calls.
  ServiceCounters Counters() const override {
    std::lock_guard lock(mutex_);
    ServiceCounters counters;
    counters.refusals = {{"no-free-seat", 3}, {"wrong-password", 1}};
    counters.scans = scans_;
    return counters;
  }

  // The attempt is recorded before any check, so even failed releases show up in Releases() and
  // Actors().
  ActionResult Release(const std::string& pool, const std::string& code, const std::string& host,
                       const Actor& actor) override {
    std::lock_guard lock(mutex_);
    releases_.push_back(pool + "/" + code + "/" + host);
    actors_.push_back(actor.text);
    nlohmann::json* product = FindProduct(pool, code);
    if (product == nullptr) {
      return {.status =
                  kv::Status::Error(ErrorCode::kNotFound, "没有服务 " + pool + " 的产品 " + code)};
    }
    std::size_t freed = 0;
    // Matches by host name or by IP in both lists of this product only. Releasing the first QD
    // workstation's IP removes the hostile-named workstation and leaves inUse at 1.
    for (const char* list : {"connected", "requesting"}) {
      auto& stations = (*product)[list];
      const auto before = stations.size();
      stations.erase(std::remove_if(stations.begin(), stations.end(),
                                    [&](const nlohmann::json& s) {
                                      return s["host"] == host || s["ip"] == host;
                                    }),
                     stations.end());
      freed += before - stations.size();
    }
    if (freed == 0) {
      return {.status = kv::Status::Error(ErrorCode::kNotFound, "没有计算机 " + host)};
    }
    (*product)["inUse"] = (*product)["connected"].size();
    // over is recomputed only when the status already has it, as max(0, inUse − nodes).
    if (product->contains("over")) {
      (*product)["over"] =
          std::max(0, (*product)["inUse"].get<int>() - (*product)["nodes"].get<int>());
    }
    return {.message = "已断开 " + host + " 的连接"};
  }

  // As the service counts: datagrams to the pool's requesting workstations, TCP text to the
  // connected workstations of every pool.
  ActionResult Hint(const std::string& pool, const std::string& text, const Actor& actor) override {
    std::lock_guard lock(mutex_);
    hints_.push_back(pool + ":" + text);
    actors_.push_back(actor.text);
    // Sets count each IP once. In the initial status, Hint("P01") finds one requesting IP shared
    // by QD and QS, plus three connected IPs across both pools, so reached is 4.
    std::set<std::string> requesting;
    std::set<std::string> connected;
    bool found = false;
    for (const auto& entry : status_["pools"]) {
      const bool thisPool = entry["id"] == pool;
      found |= thisPool;
      for (const auto& product : entry["products"]) {
        // Connected workstations are gathered before the pool test, so every pool's connected
        // workstations count.
        for (const auto& s : product["connected"]) connected.insert(s["ip"].get<std::string>());
        if (!thisPool) continue;
        for (const auto& s : product["requesting"]) requesting.insert(s["ip"].get<std::string>());
      }
    }
    // An unknown pool is still recorded in hints_ and actors_ before the error comes back.
    if (!found) return {.status = kv::Status::Error(ErrorCode::kNotFound, "没有服务 " + pool)};
    const auto byDatagram = static_cast<int>(requesting.size());
    const auto byTcp = static_cast<int>(connected.size());
    return {.reached = byDatagram + byTcp, .byDatagram = byDatagram, .byTcp = byTcp};
  }

  // Refresh only counts and records; it leaves the status unchanged.
  ActionResult Refresh(const Actor& actor) override {
    std::lock_guard lock(mutex_);
    ++scans_;
    actors_.push_back(actor.text);
    return {};
  }

  // Settings: P01 and P02, captions as in the status; passwords and MAC lists kept here.
  nlohmann::json PoolSettings() override {
    std::lock_guard lock(mutex_);
    nlohmann::json pools = nlohmann::json::array();
    // A caption set through SetCaption replaces the status caption. operator[] on passwords_ and
    // macs_ adds empty entries, so a pool with no settings shows no password and an empty MAC
    // array.
    for (const auto& entry : status_["pools"]) {
      const std::string id = entry["id"];
      pools.push_back(
          {{"id", id},
           {"caption", captions_.contains(id) ? nlohmann::json(captions_[id]) : entry["caption"]},
           {"hasPassword", !passwords_[id].empty()},
           {"macs", macs_[id]}});
    }
    return {{"pools", pools}};
  }

  ActionResult SetCaption(const std::string& pool, const std::string& caption,
                          const std::string& actor) override {
    std::lock_guard lock(mutex_);
    if (!HasPool(pool)) return NoPool(pool);
    edits_.push_back("caption " + pool + " " + caption + " by " + actor);
    // Only PoolSettings sees this caption; status_ keeps the old one.
    captions_[pool] = caption;
    return {.message = "服务名称已保存"};
  }

  ActionResult SetPassword(const std::string& pool, const std::string& password,
                           const std::string& actor) override {
    std::lock_guard lock(mutex_);
    if (!HasPool(pool)) return NoPool(pool);
    edits_.push_back("password " + pool + " by " + actor);  // the password itself is not kept
    // An empty password counts as cancelling it, and hasPassword then turns false.
    passwords_[pool] = password;
    return {.message = password.empty() ? "密码已取消" : "密码已保存"};
  }

  ActionResult EditMacList(const std::string& pool, MacEdit edit, const std::string& mac,
                           const std::string& actor) override {
    std::lock_guard lock(mutex_);
    if (!HasPool(pool)) return NoPool(pool);
    const bool add = edit == MacEdit::kAdd;
    edits_.push_back(std::string(add ? "add " : "remove ") + mac + " " + pool + " by " + actor);
    auto& list = macs_[pool];
    if (add) {
      // Added addresses are appended as given, duplicates included. Removal drops every exact,
      // case-sensitive match.
      list.push_back(mac);
    } else {
      std::erase(list, mac);
    }
    return {.message = add ? "已添加MAC地址 " + mac : "已删除MAC地址 " + mac};
  }

  // There is no pool check. Every workstation with this MAC in any pool or list is changed, so the
  // MAC shared by PC-3 and the long-named workstation gets the note on both. It reports success
  // even when nothing matches.
  ActionResult SetNote(const std::string& mac, const std::string& note,
                       const std::string& actor) override {
    std::lock_guard lock(mutex_);
    edits_.push_back("note " + mac + " " + note + " by " + actor);
    for (auto& pool : status_["pools"]) {
      for (auto& product : pool["products"]) {
        for (const char* list : {"connected", "requesting"}) {
          for (auto& station : product[list]) {
            if (station["mac"] != mac) continue;
            if (note.empty()) {
              station.erase("note");
            } else {
              station["note"] = note;
            }
          }
        }
      }
    }
    return {.message = "已保存 " + mac + " 的备注"};
  }

  void Log(const std::string& source, const std::string& lineUtf8) override {
    std::lock_guard lock(mutex_);
    logs_.push_back(source + ": " + lineUtf8);
  }

  // Builds 24 events, i hours before the fixed base hour, cycling through six kinds. Only the kind
  // filter of the request is applied: "grant" keeps the events where i % 6 is 0 or 3, which is 8
  // of them including the hostile-named event 3. The list is reversed so the oldest event comes
  // first.
  HistoryReply HistoryEvents(const HistoryRequest& request) const override {
    std::lock_guard lock(mutex_);
    lastHistory_ = request;
    nlohmann::json events = nlohmann::json::array();
    const char* kinds[] = {"grant", "release", "refusal", "grant", "lost", "admin-release"};
    for (int i = 0; i < 24; ++i) {
      const std::string kind = kinds[i % 6];
      if (!request.kind.empty() && request.kind != kind) continue;
      events.push_back({{"time", Hour(-i) + ":15:00+08:00"},
                        {"kind", kind},
                        {"reason", kind == "refusal" ? "no-free-seat" : ""},
                        {"pool", "P01"},
                        {"product", "QD"},
                        {"host", i == 3 ? kHostileName : "PC-" + std::to_string(i)},
                        {"ip", "127.0.0." + std::to_string(2 + i % 5)},
                        {"mac", "AA-BB-CC-DD-EE-0" + std::to_string(i % 9)}});
    }
    std::reverse(events.begin(), events.end());
    return {.body = {{"events", events}, {"truncated", false}}};
  }

  // Always the same one-row CSV with CRLF line ends; only the request is recorded.
  HistoryReply HistoryCsv(const HistoryRequest& request) const override {
    std::lock_guard lock(mutex_);
    lastHistory_ = request;
    return {
        .body = {{"csv",
                  "时间,类型,原因,服务,产品,计算机名称,IP地址,MAC地址\r\n"
                  "2026-12-13T10:00:00+08:00,grant,,P01,QD,PC-1,127.0.0.2,AA-BB-CC-DD-EE-01\r\n"}}};
  }

  // Reads no member state. An hourly series has 24 buckets ending at the base hour, and a daily
  // series has 30 ending at the base day. Values below zero are clamped: SA's daily wave at i = 5
  // is 1 − 5/2 = −1, which becomes 0.
  HistoryReply Usage(UsageSpan span) const override {
    const bool hourly = span == UsageSpan::kLastDay;
    const int buckets = hourly ? 24 : 30;
    nlohmann::json series = nlohmann::json::array();
    const struct {
      const char* pool;
      const char* product;
      int nodes;
      int scale;
    } products[] = {{"P01", "QD", 20, 14}, {"P01", "QS", 5, 4}, {"P02", "SA", 1, 1}};
    for (const auto& p : products) {
      nlohmann::json points = nlohmann::json::array();
      for (int i = 0; i < buckets; ++i) {
        const int wave =
            hourly ? (i >= 8 && i <= 18 ? p.scale - (i % 3) : i % 2) : p.scale - (i % 7) / 2;
        points.push_back(
            {{"start", hourly ? Hour(i - 23) + ":00:00+08:00" : Day(i - 29) + "T00:00:00+08:00"},
             {"peak", std::max(0, wave)}});
      }
      series.push_back(
          {{"pool", p.pool}, {"product", p.product}, {"nodes", p.nodes}, {"points", points}});
    }
    return {.body = {{"bucket", hourly ? "hour" : "day"}, {"series", series}}};
  }

  // Gives one entry per day, with the last on the base day; days that match no pattern get an
  // empty counts object. Day 0 has one no-free-seat refusal, day 1 one wrong-password refusal, and
  // day 2 two mac-not-allowed refusals.
  HistoryReply Refusals(int days) const override {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < days; ++i) {
      nlohmann::json counts = nlohmann::json::object();
      if (i % 3 == 0) counts["no-free-seat"] = 1 + i % 5;
      if (i % 4 == 1) counts["wrong-password"] = 1;
      if (i % 9 == 2) counts["mac-not-allowed"] = 2;
      list.push_back({{"day", Day(i - days + 1)}, {"counts", counts}});
    }
    return {.body = {{"days", list}}};
  }

  // Two products over the periods asked for; the last period is this one.
  HistoryReply Report(ReportPeriod period) const override {
    std::lock_guard lock(mutex_);
    // Recorded so tests can check which period was asked for; ForgetReport clears it.
    lastReport_ = period;
    // Weeks and months both give 12 periods; week names run from 39 to 50, and months are numbered
    // through Month.
    const int periods = period == ReportPeriod::kDay ? 31 : 12;
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < periods; ++i) {
      const std::string name = period == ReportPeriod::kDay    ? Day(i - periods + 1)
                               : period == ReportPeriod::kWeek ? "2026-W" + std::to_string(39 + i)
                                                               : "2026-" + Month(i);
      const int peak = 12 + i % 9;
      rows.push_back({{"period", name},
                      {"pool", "P01"},
                      {"product", "QD"},
                      {"peak", peak},
                      {"nodes", 20},
                      {"peakShare", peak / 20.0},
                      {"daysAtCapacity", i % 9},
                      {"hoursNearFull", 1.5 * (i % 4)},
                      {"seatHours", 400.25 + i},
                      {"turnedAway", (i * 7) % 24},
                      {"refusals", i % 5}});
      // P02 has 0 nodes, so its share is null rather than a division by zero.
      rows.push_back({{"period", name},
                      {"pool", "P02"},
                      {"product", "SA"},
                      {"peak", 1},
                      {"nodes", 0},
                      {"peakShare", nullptr},
                      {"daysAtCapacity", 0},
                      {"hoursNearFull", 0},
                      {"seatHours", 30},
                      {"turnedAway", 0},
                      {"refusals", 0}});
    }
    nlohmann::json summary = nlohmann::json::array(
        {{{"pool", "P01"}, {"product", "QD"}, {"text", "QD 本月 9 天满员，23 次无空闲席位"}},
         {{"pool", "P02"}, {"product", "SA"}, {"text", "SA 本月高峰 1 席"}}});
    return {.body = {{"rows", rows}, {"summary", summary}}};
  }

  // Always the same CSV, but the period is still recorded.
  HistoryReply ReportCsv(ReportPeriod period) const override {
    std::lock_guard lock(mutex_);
    lastReport_ = period;
    return {.body = {{"csv",
                      "时段,服务,产品,峰值\r\n"
                      "2026-12,P01,QD,18\r\n"}}};
  }

  // For tests: change the status as the service would publish it.
  void SetStatus(nlohmann::json status) {
    // Replaces the whole status. Captions, passwords and MAC lists kept in the maps stay as they
    // were.
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
  }
  std::vector<std::string> Releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
  }
  std::vector<std::string> Hints() const {
    std::lock_guard lock(mutex_);
    return hints_;
  }
  // What the settings actions were asked, each with its actor.
  std::vector<std::string> Edits() const {
    std::lock_guard lock(mutex_);
    return edits_;
  }
  // Who did each action, in order.
  std::vector<std::string> Actors() const {
    std::lock_guard lock(mutex_);
    return actors_;
  }
  std::vector<std::string> Logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  HistoryRequest LastHistoryRequest() const {
    std::lock_guard lock(mutex_);
    return lastHistory_;
  }
  // Clears the last period so a test can tell that a later call set it.
  void ForgetReport() {
    std::lock_guard lock(mutex_);
    lastReport_.reset();
  }
  std::optional<ReportPeriod> LastReportPeriod() const {
    std::lock_guard lock(mutex_);
    return lastReport_;
  }

 private:
  // Callers already hold mutex_, and std::mutex is not recursive, so locking here would deadlock.
  bool HasPool(const std::string& pool) const {
    for (const auto& entry : status_["pools"]) {
      if (entry["id"] == pool) return true;
    }
    return false;
  }
  static ActionResult NoPool(const std::string& pool) {
    return {.status = kv::Status::Error(ErrorCode::kNotFound, "没有服务 " + pool)};
  }

  // Also runs with mutex_ held. The pointer goes into status_ and only stays valid until status_
  // is replaced or its product arrays change.
  nlohmann::json* FindProduct(const std::string& pool, const std::string& code) {
    for (auto& entry : status_["pools"]) {
      if (entry["id"] != pool) continue;
      for (auto& product : entry["products"]) {
        if (product["code"] == code) return &product;
      }
    }
    return nullptr;
  }

  // "2026-12-13T10" shifted by `hours` from a fixed 2026-12-13 10:00, and the same for days.
  static std::string Hour(int hours) { return Format(hours * 3600, "%Y-%m-%dT%H"); }
  static std::string Day(int days) { return Format(days * 86400, "%Y-%m-%d"); }
  // Index 0 gives "01" and index 11 gives "12".
  static std::string Month(int index) { return (index < 9 ? "0" : "") + std::to_string(index + 1); }
  // The base time is turned into seconds with timegm and back with gmtime_r, so the local time
  // zone never enters. The "+08:00" that callers append is plain text.
  static std::string Format(long offsetSeconds, const char* format) {
    std::tm base{};
    base.tm_year = 2026 - 1900;
    base.tm_mon = 11;
    base.tm_mday = 13;
    base.tm_hour = 10;
    const std::time_t at = timegm(&base) + offsetSeconds;
    std::tm out{};
    gmtime_r(&at, &out);
    char text[32];
    std::strftime(text, sizeof text, format, &out);
    return text;
  }

  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  nlohmann::json status_;
  std::vector<std::string> releases_;
  std::vector<std::string> hints_;
  std::vector<std::string> actors_;
  std::vector<std::string> logs_;
  // Mutable because the const history calls record the last request.
  mutable HistoryRequest lastHistory_;
  std::vector<std::string> edits_;
  std::map<std::string, std::string> captions_;
  std::map<std::string, std::string> passwords_;
  std::map<std::string, std::vector<std::string>> macs_;
  mutable std::optional<ReportPeriod> lastReport_;
  int scans_ = 0;
};

}  // namespace kv
