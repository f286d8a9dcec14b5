/*
 * Builds the status JSON. StatusJson lays out the listener, refresh, history, web and alert facts,
 * then one object per pool built by PoolJson, ProductJson and ClientsJson. Every steady-clock time
 * is turned into wall time through a single TimeBase, so all times in one report rest on the same
 * reading of both clocks. GBK text is converted to UTF-8 on the way out.
 */
#include "service/StatusReport.h"

#include <ctime>

#include "core/TextCodec.h"
#include "core/Version.h"
#include "model/SeatCount.h"

namespace kv {

namespace {

Json TimeJson(const TimeBase& now, std::optional<TimePoint> time) {
  // An absent time, such as no scan having ended yet, becomes JSON null.
  if (!time) return nullptr;
  return IsoLocalTime(now.ToWall(*time));
}

// Whole seconds from `time` to now, never negative.
long long AgeSeconds(const TimeBase& now, TimePoint time) {
  // A time later than the TimeBase's steady reading would give a negative age, so it is clamped to
  // 0.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now.steady - time).count();
  return age < 0 ? 0 : age;
}

Json ClientsJson(const std::vector<ClientRow>& rows, const TimeBase& now) {
  Json list = Json::array();
  for (const ClientRow& row : rows) {
    Json client = {
        {"host", GbkToUtf8(row.hostName)}, {"ip", GbkToUtf8(row.ip)}, {"mac", GbkToUtf8(row.mac)}};
    // A default TimePoint means the time is unknown; both the time and its age are then written as
    // null. The "note" key is left out entirely when the note is empty.
    const bool knowsSince = row.since != TimePoint{};
    const bool knowsHeard = row.lastHeard != TimePoint{};
    client["since"] = knowsSince ? Json(IsoLocalTime(now.ToWall(row.since))) : Json(nullptr);
    client["sinceAge"] = knowsSince ? Json(AgeSeconds(now, row.since)) : Json(nullptr);
    client["lastHeard"] =
        knowsHeard ? Json(IsoLocalTime(now.ToWall(row.lastHeard))) : Json(nullptr);
    client["lastHeardAge"] = knowsHeard ? Json(AgeSeconds(now, row.lastHeard)) : Json(nullptr);
    if (!row.noteUtf8.empty()) client["note"] = row.noteUtf8;
    list.push_back(std::move(client));
  }
  return list;
}

// "inUse" counts the connected rows. Rows that are still requesting are listed but not counted.
Json ProductJson(const ProductView& product, const TimeBase& now) {
  return {{"code", GbkToUtf8(product.code)},
          {"name", GbkToUtf8(product.name)},
          {"mode", GbkToUtf8(product.mode)},
          {"nodes", NodeCount(product.nodes)},
          {"inUse", product.connected.size()},
          {"caption", GbkToUtf8(product.caption)},
          {"requesting", ClientsJson(product.requesting, now)},
          {"connected", ClientsJson(product.connected, now)}};
}

Json PoolJson(const PoolView& pool, const TimeBase& now) {
  Json products = Json::array();
  for (const ProductView& product : pool.products) products.push_back(ProductJson(product, now));
  return {{"index", pool.index},
          {"id", GbkToUtf8(pool.id)},
          {"caption", GbkToUtf8(pool.caption)},
          {"products", std::move(products)}};
}

}  // namespace

TimeBase TimeBase::Now() {
  return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

// Moves the wall reading back by the steady distance. For example, with steady at 100 s, t at 90 s
// and wall W, the result is W − 10 s.
WallTime TimeBase::ToWall(TimePoint t) const {
  return wall - std::chrono::duration_cast<WallTime::duration>(steady - t);
}

std::string IsoLocalTime(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // Converts to the local time zone with POSIX localtime_r.
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime writes the offset as +0800; ISO 8601's extended form is +08:00.
  const std::string_view written(text);
  // For example, "…T10:02:03+0800" keeps everything but the last two characters, adds ':' and then
  // "00". Text shorter than 5 characters is returned unchanged.
  if (written.size() < 5) return std::string(written);
  std::string iso(written.substr(0, written.size() - 2));
  iso += ':';
  iso += written.substr(written.size() - 2);
  return iso;
}

Json StatusJson(const StatusFacts& facts, const std::vector<PoolView>& pools, const TimeBase& now) {
  Json poolList = Json::array();
  for (const PoolView& pool : pools) poolList.push_back(PoolJson(pool, now));
  return {{"version", std::string(kProgramVersion)},
          {"udpPort", facts.udpPort},
          {"tcpPort", facts.tcpPort},
          {"address", GbkToUtf8(facts.settings.AppServerIp)},
          {"listening", facts.listening},
          {"refresh",
           {{"periodMinutes", facts.settings.AppRefreshTime},
            {"scanning", facts.scanning},
            {"lastScanEnd", TimeJson(now, facts.lastScanEnd)},
            {"nextScan", TimeJson(now, facts.nextScan)}}},
          {"history", facts.history},
          {"web", facts.web},
          {"alerts", facts.alerts},
          {"pools", std::move(poolList)}};
}

}  // namespace kv
