/*
 * Builds the status facts as a list of fields (listener, seats, last scan and any alert) and joins
 * them into the window's line or the tray tip. FittedStatusLine rebuilds the same fields in the
 * narrower forms of LineForm until the text's pixel width fits. CountSeats totals a pool page's
 * products into the tally that feeds the seat figures.
 */
#include "ui/StatusLine.h"

#include <QStringList>
#include <algorithm>

#include "model/SeatCount.h"
#include "service/PageView.h"
#include "ui/UiText.h"

namespace kv {

namespace {

// "3/20"; a product without a node count has no limit to show: "3".
QString SeatsText(const SeatCount& seats) {
  return seats.nodes > 0 ? QStringLiteral("%1/%2").arg(seats.inUse).arg(seats.nodes)
                         : QString::number(seats.inUse);
}

QString SeatsField(const ServiceStatus& status, const QString& pool) {
  QString seats = QStringLiteral("已连接 %1").arg(SeatsText(status.poolSeats));
  // For example, caption "A", 3 of 20 in the pool, 1 over and 5 of 40 overall gives "A 已连接 3/20（超出
  // 1），全部 5/40".
  if (status.poolOver > 0) seats += QStringLiteral("（超出 %1）").arg(status.poolOver);
  seats += QStringLiteral("，全部 %1").arg(SeatsText(status.serverSeats));
  return pool.isEmpty() ? seats : pool + QLatin1Char(' ') + seats;
}

QStringList StatusFields(const ServiceStatus& status, const QString& pool, bool udp) {
  const QString where = QStringLiteral("%1:%2").arg(FromGbk(status.address)).arg(status.tcpPort);
  QString tcp = status.listening ? QStringLiteral("监听 %1").arg(where)
                                 : QStringLiteral("未监听 %1").arg(where);
  if (udp) tcp += QStringLiteral("  UDP %1").arg(status.udpPort);
  const QString scan =
      status.lastScan
          ? QStringLiteral("上次刷新 %1").arg(status.lastScan->toString(QStringLiteral("HH:mm:ss")))
          : QStringLiteral("尚未刷新");
  // The fields keep this order in every joined form, and the alert field is appended only while
  // one is active.
  QStringList fields = {tcp, SeatsField(status, pool), scan};
  if (status.activeAlerts > 0) {
    fields << QStringLiteral("告警 %1 项：%2")
                  .arg(status.activeAlerts)
                  .arg(QString::fromStdString(status.lastAlert));
  }
  return fields;
}

// The shortenings of the line, in the order they are tried.
struct LineForm {
  bool tight = false;  // " | " between the fields instead of "  |  "
  int poolWidth = 0;   // > 0: the pool's caption elided to this many pixels
  bool udp = true;     // the UDP port
};

QString LineText(const ServiceStatus& status, const LineForm& form, const QFontMetrics& metrics) {
  const QString pool = form.poolWidth > 0
                           ? metrics.elidedText(status.pool, Qt::ElideRight, form.poolWidth)
                           : status.pool;
  return StatusFields(status, pool, form.udp)
      .join(form.tight ? QStringLiteral(" | ") : QStringLiteral("  |  "));
}

}  // namespace

PoolSeatTally CountSeats(const PoolView& page) {
  PoolSeatTally seats;
  for (const ProductView& product : page.products) {
    const SeatCount count{.inUse = static_cast<int>(product.connected.size()),
                          .nodes = NodeCount(product.nodes)};
    seats.inUse += count.inUse;
    seats.nodes += count.nodes;
    // The excess comes from each product's own count and is summed, not taken from the pool's
    // totals.
    seats.over += count.Over();
  }
  return seats;
}

QString StatusLineText(const ServiceStatus& status) {
  return StatusFields(status, status.pool, true).join(QStringLiteral("  |  "));
}

QString FittedStatusLine(const ServiceStatus& status, const QFontMetrics& metrics, int width) {
  const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
  const QString whole = StatusLineText(status);
  if (fits(whole)) return whole;
  LineForm form{.tight = true};
  QString text = LineText(status, form, metrics);
  if (fits(text)) return text;
  // The caption gives way first, down to its first characters; then the UDP port.
  const int leastPool = metrics.horizontalAdvance(QStringLiteral("服务器…"));
  const int poolWidth = metrics.horizontalAdvance(status.pool);
  // In the pass without the UDP port, overflow can be negative, and the caption is then kept
  // whole.
  for (const bool udp : {true, false}) {
    form.udp = udp;
    form.poolWidth = 0;
    // overflow is how far the line with the whole caption exceeds width, and the caption shrinks
    // by that much. For example, a 120 px caption in a 650 px line with width 600 is elided to 70
    // px, unless 70 is below leastPool.
    const int overflow = metrics.horizontalAdvance(LineText(status, form, metrics)) - width;
    form.poolWidth = std::max(poolWidth - overflow, leastPool);
    text = LineText(status, form, metrics);
    if (fits(text)) return text;
  }
  // When even the shortest form is too wide, it is returned as it is.
  return text;
}

QString StatusToolTip(const ServiceStatus& status) {
  QStringList lines = QStringList{QStringLiteral("Tallyra专家网络管理服务器")} +
                      StatusFields(status, status.pool, true);
  if (!status.webUrl.empty()) {
    lines << QStringLiteral("网页管理 %1").arg(QString::fromStdString(status.webUrl));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace kv
