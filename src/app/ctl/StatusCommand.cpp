/*
 * Fetches the status object from a running server and prints it either as indented JSON or as a
 * report. The report has a server block with ports, refresh scans, history, alerts and the web
 * page, then one section per pool with each product's seat count and a table of its workstations.
 * The helpers show "-" for missing or mistyped members, so a reply that lacks a member still
 * prints.
 */
#include <string>

#include "app/ctl/ControlClient.h"
#include "app/ctl/ServerCommands.h"
#include "app/ctl/TextTable.h"

namespace kv {

const char* const kStatusHelp =
    "usage: kvserverctl [--home DIR] status [--json]\n"
    "  Shows where the server listens, its refresh scans, the active alerts, and every pool\n"
    "  with its products, seats in use and the workstations requesting or connected (since\n"
    "  when, last heard).\n"
    "  --json  the same as one JSON object, for scripts (times in ISO 8601 local time, ages\n"
    "          in seconds)\n"
    "  example: kvserverctl status\n";

namespace {

// Host names may be long; the table keeps to a 100-column terminal.
constexpr std::size_t kHostColumns = 20;

// Any member that is absent or not a string reads as "-", which callers test for alongside the
// empty string.
std::string Text(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return "-";
  return it->get<std::string>();
}

// `utf8` cut to `columns` display columns, "~" marking the cut.
std::string Shortened(const std::string& utf8, std::size_t columns) {
  // Text that already fits is returned unchanged.
  if (DisplayWidth(utf8) <= columns) return utf8;
  std::string cut;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t next = at + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    const std::string candidate = cut + utf8.substr(at, next - at);
    // One column is kept free for the "~". For example, a 25-column ASCII name cut to 20 keeps 19
    // characters plus "~"; characters two columns wide stop the cut sooner.
    if (DisplayWidth(candidate) > columns - 1) break;
    cut = candidate;
    at = next;
  }
  return cut + "~";
}

// "2026-12-13T10:01:00+08:00" shown as "12-13 10:01:00".
std::string ShortTime(const Json& iso) {
  if (!iso.is_string()) return "-";
  std::string text = iso.get<std::string>();
  // Anything shorter than a full date and time is shown as it came.
  if (text.size() < 19) return text;
  // Takes the 14 characters from the month on, e.g. "12-13T10:01:00"; the T is then replaced with
  // a space.
  text = text.substr(5, 14);
  text[5] = ' ';
  return text;
}

// Ages under 120 stay in seconds, then minutes below 7200, hours below 172800, and days from
// there. Each step divides down, so 7199 prints as "119 min ago" and 7200 as "2 h ago".
std::string Age(const Json& seconds) {
  if (!seconds.is_number()) return "-";
  const long long s = seconds.get<long long>();
  if (s < 120) return std::to_string(s) + " s ago";
  if (s < 7200) return std::to_string(s / 60) + " min ago";
  if (s < 172800) return std::to_string(s / 3600) + " h ago";
  return std::to_string(s / 86400) + " d ago";
}

// `text` in lines that fit the table's width, each after `indent`; words are kept whole.
void PrintWrapped(const std::string& text, const std::string& indent, std::ostream& out) {
  constexpr std::size_t kWidth = 100;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string word =
        text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    // The width counts the indent's bytes plus the display width of the text, so wide characters
    // wrap sooner. A word longer than the whole width still goes out unbroken on its own line.
    if (!line.empty() && indent.size() + DisplayWidth(line) + 1 + DisplayWidth(word) > kWidth) {
      out << indent << line << "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out << indent << line << "\n";
}

// "Alerts: full on QD of pool P01 since 12-13 10:01:00; listeners-down since ...".
void PrintAlerts(const Json& alerts, std::ostream& out) {
  if (!alerts.is_array() || alerts.empty()) return;
  out << "Alerts:";
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    const Json& alert = alerts[i];
    out << (i ? "; " : " ") << Text(alert, "alert");
    // The product part is added only for alerts that name one.
    if (const std::string product = Text(alert, "product"); product != "-" && !product.empty()) {
      out << " on " << product << " of pool " << Text(alert, "pool");
    }
    out << " since " << ShortTime(alert.value("since", Json()));
  }
  out << "\n";
}

void PrintServer(const Json& status, std::ostream& out) {
  out << "KVServer " << Text(status, "version") << " at " << Text(status, "address")
      << ": UDP port " << status.value("udpPort", 0) << ", TCP port " << status.value("tcpPort", 0)
      << ", " << (status.value("listening", false) ? "listening" : "NOT listening") << "\n";
  const Json refresh = status.value("refresh", Json::object());
  // A period of 0 or below means scans run only by hand; the next scan time is then not shown.
  const int period = refresh.value("periodMinutes", 0);
  out << "Refresh scans: "
      << (period > 0 ? "every " + std::to_string(period) + " min" : std::string("only by hand"));
  if (refresh.value("scanning", false)) {
    out << "; a scan is running";
  } else {
    out << "; last ended " << ShortTime(refresh.value("lastScanEnd", Json()));
    if (period > 0) out << "; next " << ShortTime(refresh.value("nextScan", Json()));
  }
  out << "\n";
  const Json history = status.value("history", Json::object());
  if (history.contains("state")) {
    out << "History: " << Text(history, "state");
    if (const std::string error = Text(history, "error"); error != "-" && !error.empty()) {
      out << " (" << error << ")";
    }
    // The dropped count appears only when it is above zero.
    if (history.value("dropped", 0) > 0) out << "; " << history.value("dropped", 0) << " dropped";
    out << "\n";
  }
  PrintAlerts(status.value("alerts", Json::array()), out);
  const Json web = status.value("web", Json::object());
  if (web.contains("state")) {
    out << "Web page: " << Text(web, "state");
    // The limits that refused clients within the last half minute.
    if (const Json refusing = web.value("refusing", Json::array()); !refusing.empty()) {
      out << "; refusing clients (";
      for (std::size_t i = 0; i < refusing.size(); ++i) {
        out << (i ? ", " : "") << (refusing[i].is_string() ? refusing[i].get<std::string>() : "?");
      }
      out << ")";
    }
    out << "\n";
    // A non-empty detail goes on its own wrapped, indented lines under the web page line.
    if (const std::string detail = Text(web, "detail"); detail != "-" && !detail.empty()) {
      PrintWrapped(detail, "  ", out);
    }
  }
}

void AddClients(TextTable& table, const Json& clients, const char* state) {
  for (const Json& client : clients) {
    table.AddRow({Shortened(Text(client, "host"), kHostColumns), Text(client, "ip"),
                  Text(client, "mac"), state, ShortTime(client.value("since", Json())),
                  Age(client.value("lastHeardAge", Json()))});
  }
}

void PrintPool(const Json& pool, std::ostream& out) {
  out << "\nPool " << Text(pool, "id") << "  " << Text(pool, "caption") << "\n";
  for (const Json& product : pool.value("products", Json::array())) {
    out << "  " << Text(product, "code") << " " << Text(product, "name") << Text(product, "mode")
        << ": " << product.value("inUse", 0) << " of " << product.value("nodes", 0)
        << " seats in use\n";
    const Json requesting = product.value("requesting", Json::array());
    const Json connected = product.value("connected", Json::array());
    // A product with no workstations gets only its summary line and no table.
    if (requesting.empty() && connected.empty()) continue;
    TextTable table({"Workstation", "IP", "MAC", "State", "Since", "Last heard"});
    // In each table, connected rows come before requesting ones.
    AddClients(table, connected, "connected");
    AddClients(table, requesting, "requesting");
    table.Print(out, "    ");
  }
}

}  // namespace

int RunStatusCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {"--json"}, kStatusHelp)) return *done;
  // --json counts only as the first word; CheckOptions has already rejected any other option.
  const bool json = !args.empty() && args[0] == "--json";
  // One argument is allowed with --json and none without. The error names the last word; for
  // example, "status --json x" names x.
  if (args.size() > (json ? 1u : 0u)) {
    io.err << "kvserverctl: unexpected argument '" << args.back() << "'\n" << kStatusHelp;
    return 2;
  }
  const auto reply = AskServer(io.home, StatusRequestLine(), io.err);
  if (!reply) return 1;
  const Json status = reply->body.value("status", Json::object());
  if (json) {
    // Indented by two spaces, with non-ASCII text kept as is. The replace handler substitutes
    // invalid UTF-8 instead of failing the dump.
    io.out << status.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }
  PrintServer(status, io.out);
  const Json pools = status.value("pools", Json::array());
  // When there are no pools, the server block is still printed, followed by this line.
  if (pools.empty()) io.out << "\nNo pools are loaded.\n";
  for (const Json& pool : pools) PrintPool(pool, io.out);
  return 0;
}

}  // namespace kv
