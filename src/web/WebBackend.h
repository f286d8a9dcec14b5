// What the administration web page needs from the service. The service host implements it; the
// web server calls it from its HTTP threads, so every method is thread-safe: status is read from
// the latest published immutable snapshot, actions are posted to the service thread and waited
// for, history is read from the database read-only. HTTP threads never touch the registry.
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/ServiceCounters.h"
#include "core/Status.h"

namespace kv {

// The outcome of an action, for the page's "提示" line.
struct ActionResult {
  Status status{};        // a failure's message is shown as it is (kNotFound: lists what exists)
  std::string message{};  // on success, what was done (may be empty: the page words it itself)
  int reached = -1;       // Hint: how many workstations the hint reached, both ways together
  int byDatagram = -1;    // Hint: the pool's requesting workstations, reached by datagram
  int byTcp = -1;         // Hint: the registered connections of every pool, reached over TCP
};

// A read from the history: the JSON body on success.
struct HistoryReply {
  Status status{};
  nlohmann::json body{};
};

// The filter of the event table, as the administrator typed it. Times are what the history
// tools accept ("2026-12-01", "2026-12-01 08:00", "7d", "12h"); empty means no bound.
struct HistoryRequest {
  std::string since;
  std::string until;
  std::string pool;
  std::string host;  // computer name or IP
  std::string kind;  // an event kind name ("grant", "refusal", ...) or empty for all
  std::size_t limit = 500;
};

enum class MacEdit { kAdd, kRemove };

enum class UsageSpan {
  kLastDay,     // peak per hour over the last 24 hours
  kLast30Days,  // peak per day over the last 30 days
};

class WebBackend {
 public:
  virtual ~WebBackend() = default;

  // The latest published status: the object of `kvserverctl status --json`. Never null.
  virtual std::shared_ptr<const nlohmann::json> CurrentStatus() const = 0;
  virtual ServiceCounters Counters() const = 0;

  // Frees the seat(s) of `host` (computer name or IP) for product `code` of pool `pool`, as
  // `kvserverctl release` does. Posts to the service thread and waits.
  virtual ActionResult Release(const std::string& pool, const std::string& code,
                               const std::string& host) = 0;
  // The server hint of the pool page's send button; `reached` says to how many workstations.
  virtual ActionResult Hint(const std::string& pool, const std::string& text) = 0;
  // The refresh button: a refresh scan begins now.
  virtual ActionResult Refresh() = 0;

  // The pools' settings as the page edits them:
  //   {"pools":[{"id":"P01","caption":"...","hasPassword":true,"macs":["AA-BB-CC-DD-EE-FF"]}]}
  // A password is never in it. Posts to the service thread and waits.
  virtual nlohmann::json PoolSettings() = 0;
  // The edits of the settings dialog, made by `actor` ("web:<address>"), who is logged; the
  // password is not. Unknown pool: kNotFound; a MAC that is none: kUsage.
  virtual ActionResult SetCaption(const std::string& pool, const std::string& caption,
                                  const std::string& actor) = 0;
  // An empty password removes it.
  virtual ActionResult SetPassword(const std::string& pool, const std::string& password,
                                   const std::string& actor) = 0;
  virtual ActionResult EditMacList(const std::string& pool, MacEdit edit, const std::string& mac,
                                   const std::string& actor) = 0;
  // The note on the workstation with MAC `mac` (an empty note removes it); the status carries it
  // as the workstation's "note".
  virtual ActionResult SetNote(const std::string& mac, const std::string& note,
                               const std::string& actor) = 0;

  // History, read-only. Bodies:
  //   HistoryEvents: {"events":[{"time":ISO8601,"kind":"grant","reason":"","pool":"P01",
  //                   "product":"QD","host":"PC-1","ip":"...","mac":"..."}],"truncated":false}
  //   HistoryCsv:    {"csv":"...text of the CSV file..."}
  //   Usage:         {"bucket":"hour"|"day","since":ISO8601,"until":ISO8601,
  //                   "series":[{"pool":"P01","product":"QD","nodes":20,
  //                              "points":[{"start":ISO8601,"peak":3}, ...]}]}
  //   Refusals:      {"days":[{"day":"2026-12-01","counts":{"no-free-seat":3}}, ...]}
  // Kind and reason names are those of the history database. A history that is off or failed
  // answers with a failed status saying so.
  virtual HistoryReply HistoryEvents(const HistoryRequest& request) const = 0;
  virtual HistoryReply HistoryCsv(const HistoryRequest& request) const = 0;
  virtual HistoryReply Usage(UsageSpan span) const = 0;
  virtual HistoryReply Refusals(int days) const = 0;
};

}  // namespace kv
