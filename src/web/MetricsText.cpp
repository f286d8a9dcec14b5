/*
 * Turns the status JSON and the service counters into the Prometheus text page. Each metric is a
 * HELP and TYPE header followed by its sample lines. The per-product gauges come from
 * ProductLines, which walks pools and then their products. The counters start from a zeroed list
 * of every known reason or product and are then overwritten by the counts seen so far. Missing or
 * wrongly typed JSON fields read as empty text, an empty array, false or 0, so a partial status
 * still gives a complete page.
 */
#include "web/MetricsText.h"

#include <map>
#include <sstream>

namespace kv {
namespace {

using nlohmann::json;

// The reasons that are always listed, so that a rate over them exists before the first refusal.
// (The history's RefusalReasonName names them; this library links no history code.)
constexpr std::string_view kKnownReasons[] = {"wrong-password", "mac-not-allowed", "no-free-seat",
                                              "unknown-pool",   "unknown-product", "not-requested"};

// Writes the two comment lines that precede a metric's samples; every metric below calls this once
// before its samples, even when it has no samples.
void Header(std::ostream& out, std::string_view name, std::string_view type,
            std::string_view help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

// A number of the status: a JSON number, or a decimal string as older servers wrote it.
long long NumberOf(const json& value) {
  // Only integer JSON numbers are taken; a floating-point number, a boolean or null falls through
  // to 0.
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_string()) {
    try {
      // std::stoll reads a leading number and ignores the rest, so "12x" gives 12, while "x" or an
      // out-of-range value throws and gives 0.
      return std::stoll(value.get<std::string>());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

// Empty when the key is missing or its value is not a string, so a label then becomes "".
std::string Text(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns a reference, so a missing key needs a static empty array that outlives the call; loops
// over it just run zero times.
const json& ArrayOf(const json& object, const char* key) {
  static const json kEmpty = json::array();
  const auto found = object.find(key);
  return found != object.end() && found->is_array() ? *found : kEmpty;
}

// Both values are escaped here, and the same text is used as a map key below, so equal pool and
// product pairs always give identical label strings.
std::string ProductLabels(std::string_view pool, std::string_view product) {
  return "{pool=\"" + EscapeLabelValue(pool) + "\",product=\"" + EscapeLabelValue(product) + "\"}";
}

struct ProductLine {
  std::string pool;
  std::string product;
  std::string labels;  // {pool="..",product=".."}
  long long inUse = 0;
  long long nodes = 0;
  long long requesting = 0;
  long long over = 0;
};

std::vector<ProductLine> ProductLines(const json& status) {
  std::vector<ProductLine> lines;
  for (const json& pool : ArrayOf(status, "pools")) {
    for (const json& product : ArrayOf(pool, "products")) {
      ProductLine line;
      line.pool = Text(pool, "id");
      line.product = Text(product, "code");
      line.labels = ProductLabels(Text(pool, "id"), Text(product, "code"));
      const auto inUse = product.find("inUse");
      // When there is no "inUse" count, the length of the "connected" list stands in for it.
      line.inUse = inUse != product.end()
                       ? NumberOf(*inUse)
                       : static_cast<long long>(ArrayOf(product, "connected").size());
      // A product without "nodes" counts as having 0 nodes, and then `over` stays 0 whatever is in
      // use.
      line.nodes = product.contains("nodes") ? NumberOf(product["nodes"]) : 0;
      line.requesting = static_cast<long long>(ArrayOf(product, "requesting").size());
      // Seats beyond the node count, for example 7 in use on 5 nodes gives 2; with 4 in use it is
      // 0, never negative.
      line.over = line.nodes > 0 && line.inUse > line.nodes ? line.inUse - line.nodes : 0;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// True only for a JSON boolean true; a 1 or the string "true" counts as false.
bool Flag(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// Backslash is escaped as well as the quote, so a value ending in a backslash cannot swallow the
// closing quote; a"b becomes a\"b.
std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The metrics appear in a fixed order; the lines within a labelled metric follow the status order
// or, for the counters, the sorted order of their map keys.
std::string MetricsText(const json& status, const ServiceCounters& counters) {
  std::ostringstream out;
  Header(out, "kvserver_listening", "gauge", "Whether the workstation TCP listener is open.");
  out << "kvserver_listening " << (Flag(status, "listening") ? 1 : 0) << '\n';

  // Computed once and reused by the four per-product gauges and as the zero seed of two counters.
  const std::vector<ProductLine> lines = ProductLines(status);
  Header(out, "kvserver_seats_in_use", "gauge", "Seats in use per pool and product.");
  for (const ProductLine& line : lines)
    out << "kvserver_seats_in_use" << line.labels << ' ' << line.inUse << '\n';
  Header(out, "kvserver_seats_nodes", "gauge", "Seats (nodes) per pool and product.");
  for (const ProductLine& line : lines)
    out << "kvserver_seats_nodes" << line.labels << ' ' << line.nodes << '\n';
  Header(out, "kvserver_seats_over", "gauge",
         "Seats in use beyond the node count per pool and product.");
  for (const ProductLine& line : lines)
    out << "kvserver_seats_over" << line.labels << ' ' << line.over << '\n';
  Header(out, "kvserver_requesting_workstations", "gauge",
         "Workstations waiting in the request list per pool and product.");
  for (const ProductLine& line : lines) {
    out << "kvserver_requesting_workstations" << line.labels << ' ' << line.requesting << '\n';
  }

  std::map<std::string, std::uint64_t> refusals;
  // Seeding with 0 means every known reason has a line from the first scrape onward.
  for (std::string_view reason : kKnownReasons) refusals[std::string(reason)] = 0;
  // Counts overwrite the seeds, and a reason outside the known list is added as its own line, so
  // the list never hides a count.
  for (const auto& [reason, count] : counters.refusals) refusals[reason] = count;
  Header(out, "kvserver_refusals_total", "counter",
         "Connects refused since the server started, by reason.");
  for (const auto& [reason, count] : refusals) {
    out << "kvserver_refusals_total{reason=\"" << EscapeLabelValue(reason) << "\"} " << count
        << '\n';
  }

  // Every product of the inventory is listed, so that a rate exists before its first refusal.
  std::map<std::pair<std::string, std::string>, std::uint64_t> productRefusals;
  // A pool and product pair that is only in the counters, and not in the current status, still
  // gets its own line from the next loop.
  for (const ProductLine& line : lines) productRefusals[{line.pool, line.product}] = 0;
  for (const auto& [product, count] : counters.productRefusals) productRefusals[product] = count;
  Header(out, "kvserver_product_refusals_total", "counter",
         "Connects to a product refused since the server started, per pool and product.");
  for (const auto& [product, count] : productRefusals) {
    out << "kvserver_product_refusals_total" << ProductLabels(product.first, product.second) << ' '
        << count << '\n';
  }

  Header(out, "kvserver_alert_active", "gauge",
         "Alerts fired and not yet resolved, by alert, pool and product (1 while active).");
  // Each alert in the status yields one line with value 1; with no alerts only the header is
  // written.
  for (const json& alert : ArrayOf(status, "alerts")) {
    out << "kvserver_alert_active{alert=\"" << EscapeLabelValue(Text(alert, "alert"))
        << "\",pool=\"" << EscapeLabelValue(Text(alert, "pool")) << "\",product=\""
        << EscapeLabelValue(Text(alert, "product")) << "\"} 1\n";
  }

  // Every product of the status is listed, so that a rate exists before the first one.
  std::map<std::string, std::uint64_t> turnedAway;
  // Keyed by the label text, because the status side only has escaped labels; the counter side is
  // escaped the same way, so the two keys meet.
  for (const ProductLine& line : lines) turnedAway[line.labels] = 0;
  for (const auto& [product, count] : counters.turnedAway) {
    turnedAway[ProductLabels(product.first, product.second)] = count;
  }
  Header(out, "kvserver_turned_away_total", "counter",
         "Requests for a product whose every offering pool was full, since the server started "
         "(each workstation and product at most once in 10 minutes).");
  for (const auto& [labels, count] : turnedAway) {
    out << "kvserver_turned_away_total" << labels << ' ' << count << '\n';
  }

  Header(out, "kvserver_scans_total", "counter", "Refresh scans begun since the server started.");
  out << "kvserver_scans_total " << counters.scans << '\n';
  Header(out, "kvserver_scan_removals_total", "counter",
         "Seats removed by refresh scans since the server started.");
  out << "kvserver_scan_removals_total " << counters.scanRemovals << '\n';
  const auto refresh = status.find("refresh");
  // The scan flag is read only when "refresh" is an object; otherwise the gauge reads 0.
  const bool scanning =
      refresh != status.end() && refresh->is_object() && Flag(*refresh, "scanning");
  Header(out, "kvserver_scan_running", "gauge", "Whether a refresh scan is running.");
  out << "kvserver_scan_running " << (scanning ? 1 : 0) << '\n';

  const auto history = status.find("history");
  // Both history metrics are left out entirely when the status has no history object, instead of
  // being written as 0.
  if (history != status.end() && history->is_object()) {
    Header(out, "kvserver_history_ok", "gauge", "Whether the usage history is being recorded.");
    out << "kvserver_history_ok " << (Text(*history, "state") == "ok" ? 1 : 0) << '\n';
    Header(out, "kvserver_history_dropped_total", "counter",
           "History events lost because the writer fell behind.");
    // A missing "dropped" field is written as 0.
    out << "kvserver_history_dropped_total "
        << (history->contains("dropped") ? NumberOf((*history)["dropped"]) : 0) << '\n';
  }
  return out.str();
}

}  // namespace kv
