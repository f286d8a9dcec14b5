/*
 * Wraps a QSystemTrayIcon with a two-action menu built at construction. The icon is created on the
 * first Add and is afterwards only shown or hidden, so a tip set earlier is applied then.
 * ShowAlert remembers every text but shows a balloon only while the icon is visible.
 */
#include "ui/TrayIcon.h"

#include <QSystemTrayIcon>

#include "ui/Glyphs.h"

namespace kv {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), trayMenu_(std::make_unique<QMenu>()) {
  trayMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* R1 = trayMenu_->addAction(QStringLiteral("还原(&R)"));
  R1->setObjectName(QStringLiteral("R1"));
  QAction* X1 = trayMenu_->addAction(QStringLiteral("退出(&X)"));
  X1->setObjectName(QStringLiteral("X1"));
  connect(R1, &QAction::triggered, this, &TrayIcon::RestoreRequested);
  connect(X1, &QAction::triggered, this, &TrayIcon::ExitRequested);
}

// trayMenu_ is declared before icon_, so the icon is destroyed first, while the menu it shows
// still exists.
TrayIcon::~TrayIcon() = default;

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::Add() {
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>(AppIcon());
    icon_->setToolTip(tip_);
    icon_->setContextMenu(trayMenu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              // Other activation reasons are ignored; the context menu opens through
              // setContextMenu.
              if (reason == QSystemTrayIcon::DoubleClick) emit RestoreRequested();
            });
  }
  icon_->show();
}

void TrayIcon::Remove() {
  if (icon_) icon_->hide();
}

void TrayIcon::SetToolTip(const QString& tip) {
  tip_ = tip;
  if (icon_) icon_->setToolTip(tip_);
}

void TrayIcon::ShowAlert(const QString& text, bool resolved) {
  lastAlert_ = text;
  if (!icon_ || !icon_->isVisible()) return;
  icon_->showMessage(resolved ? QStringLiteral("告警已恢复") : QStringLiteral("告警"), text,
                     resolved ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
}

bool TrayIcon::Shown() const { return icon_ && icon_->isVisible(); }

}  // namespace kv
