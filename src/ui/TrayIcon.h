// The main window's icon in the notification area (FIconData): present only while the window
// is hidden in the tray. A double click restores the window; its menu offers "还原(&R)" and
// "退出(&X)".
#pragma once

#include <QMenu>
#include <QObject>
#include <memory>

class QSystemTrayIcon;

namespace kv {

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(QObject* parent);
  ~TrayIcon() override;

  // Whether the desktop has a notification area at all.
  static bool Available();

  void Add();     // addIco
  void Remove();  // the icon goes
  bool Shown() const;
  // The tip: the program's name and where it listens.
  void SetToolTip(const QString& tip);
  QString ToolTip() const { return tip_; }
  // An alert's balloon, shown while the icon is in the tray; the last one is kept for the tip.
  void ShowAlert(const QString& text, bool resolved);
  QString LastAlert() const { return lastAlert_; }

 signals:
  void RestoreRequested();  // R1 or a double click
  void ExitRequested();     // X1

 private:
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QString tip_ = QStringLiteral("Tallyra专家网络管理服务器");
  QString lastAlert_;
};

}  // namespace kv
