// The line that says where the server listens, at a glance: address and ports, the pool shown
// with its seats in use against its node count and the server's total, and when the last refresh
// scan ended. The main window shows it in one line
// beside the page tabs; the tray icon's tip shows it in lines, with the web page's address.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QTime>
#include <optional>
#include <string>

#include "model/SeatCount.h"

namespace kv {

struct PoolView;

// The seats of the pool shown, over its products: in use, the node counts, and the seats in use
// beyond each product's node count.
struct PoolSeatTally {
  int inUse = 0;
  int nodes = 0;
  int over = 0;
};
PoolSeatTally CountSeats(const PoolView& page);

struct ServiceStatus {
  std::string address;  // GBK: the TCP listener's address
  int tcpPort = 0;
  int udpPort = 0;
  bool listening = false;  // the TCP listener
  QString pool;            // the caption of the pool shown; empty while none is
  SeatCount poolSeats;     // connected workstations of the pool shown, and its node count
  SeatCount serverSeats;   // the same over every pool
  int poolOver = 0;        // seats in use beyond each product's node count, in the pool shown
  std::optional<QTime> lastScan;
  std::string webUrl;  // the administration web page while it runs; empty otherwise
  int activeAlerts = 0;
  std::string lastAlert{};  // UTF-8: the latest alert's sentence, while any is active
};

// One line for the window.
QString StatusLineText(const ServiceStatus& status);
// The same line shortened to fit `width` pixels of `metrics`, as far as it must: narrower
// separators, then the pool's caption elided (to no less than its first characters), then
// without the UDP port. The whole line is StatusLineText.
QString FittedStatusLine(const ServiceStatus& status, const QFontMetrics& metrics, int width);
// The tray icon's tip: the program's name, then the same facts one to a line.
QString StatusToolTip(const ServiceStatus& status);

}  // namespace kv
