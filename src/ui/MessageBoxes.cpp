#include "ui/MessageBoxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

namespace kv {

namespace {

const QString kCaption = QStringLiteral("提示");

bool HasScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

void ShowHint(QWidget* parent, const QString& text, BoxIcon icon) {
  QMessageBox box(icon == BoxIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                  kCaption, text, QMessageBox::Ok, parent);
  box.exec();
}

void ShowStartupInfo(const QString& text) {
  const QString shown = text.left(254);
  if (!HasScreen()) {
    std::fprintf(stderr, "%s\n", shown.toUtf8().constData());
    return;
  }
  ShowHint(nullptr, shown, BoxIcon::Information);
}

bool AskExit(QWidget* parent) {
  QMessageBox box(
      QMessageBox::Warning, kCaption,
      QStringLiteral("关闭该管理器后，所有Tallyra专家网络用户将不能正常工作,确定关闭吗？"),
      QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace kv
