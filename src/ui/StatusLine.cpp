#include "ui/StatusLine.h"

#include <QStringList>

#include "ui/UiText.h"

namespace kv {

namespace {

QStringList StatusFields(const ServiceStatus& status) {
  const QString where = QStringLiteral("%1:%2").arg(FromGbk(status.address)).arg(status.tcpPort);
  const QString tcp = status.listening ? QStringLiteral("监听 %1").arg(where)
                                       : QStringLiteral("未监听 %1").arg(where);
  const QString scan =
      status.lastScan
          ? QStringLiteral("上次刷新 %1").arg(status.lastScan->toString(QStringLiteral("HH:mm:ss")))
          : QStringLiteral("尚未刷新");
  QStringList fields = {tcp + QStringLiteral("  UDP %1").arg(status.udpPort),
                        QStringLiteral("已连接 %1").arg(status.seatsInUse), scan};
  if (status.activeAlerts > 0) {
    fields << QStringLiteral("告警 %1 项：%2")
                  .arg(status.activeAlerts)
                  .arg(QString::fromStdString(status.lastAlert));
  }
  return fields;
}

}  // namespace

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
