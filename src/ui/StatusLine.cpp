#include "ui/StatusLine.h"

#include <QStringList>

#include "model/SeatCount.h"
#include "service/PageView.h"
#include "ui/UiText.h"

namespace kv {

namespace {

// "已用 4/3，超出 1"; without node counts only how many are connected.
QString SeatsText(const PoolSeats& seats) {
  if (seats.nodes <= 0) return QStringLiteral("已连接 %1").arg(seats.inUse);
  QString text = QStringLiteral("已用 %1/%2").arg(seats.inUse).arg(seats.nodes);
  if (seats.over > 0) text += QStringLiteral("，超出 %1").arg(seats.over);
  return text;
}

QStringList StatusFields(const ServiceStatus& status) {
  const QString where = QStringLiteral("%1:%2").arg(FromGbk(status.address)).arg(status.tcpPort);
  const QString tcp = status.listening ? QStringLiteral("监听 %1").arg(where)
                                       : QStringLiteral("未监听 %1").arg(where);
  const QString scan =
      status.lastScan
          ? QStringLiteral("上次刷新 %1").arg(status.lastScan->toString(QStringLiteral("HH:mm:ss")))
          : QStringLiteral("尚未刷新");
  QStringList fields = {tcp + QStringLiteral("  UDP %1").arg(status.udpPort),
                        SeatsText(status.seats), scan};
  if (status.activeAlerts > 0) {
    fields << QStringLiteral("告警 %1 项：%2")
                  .arg(status.activeAlerts)
                  .arg(QString::fromStdString(status.lastAlert));
  }
  return fields;
}

}  // namespace

PoolSeats CountSeats(const PoolView& page) {
  PoolSeats seats;
  for (const ProductView& product : page.products) {
    const SeatCount count{.inUse = static_cast<int>(product.connected.size()),
                          .nodes = NodeCount(product.nodes)};
    seats.inUse += count.inUse;
    seats.nodes += count.nodes;
    seats.over += count.Over();
  }
  return seats;
}

QString StatusLineText(const ServiceStatus& status) {
  return StatusFields(status).join(QStringLiteral("  |  "));
}

QString StatusToolTip(const ServiceStatus& status) {
  QStringList lines =
      QStringList{QStringLiteral("Tallyra专家网络管理服务器")} + StatusFields(status);
  if (!status.webUrl.empty()) {
    lines << QStringLiteral("网页管理 %1").arg(QString::fromStdString(status.webUrl));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace kv
