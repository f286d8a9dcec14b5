#include "ui/MessageBoxes.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTranslator>
#include <cstdio>
#include <memory>

namespace kv {

namespace {

const QString kCaption = QStringLiteral("提示");

// A box only as wide as "设置成功!" and an OK button leaves the window manager too little room for
// the caption, which then shows as "...": every box gets at least this width.
constexpr int kMinBoxWidth = 260;

// Every box shows its text as plain text: texts carry computer names that workstations send,
// and a name that looks like markup must show as typed, not be rendered.
void Settle(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(kMinBoxWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

bool HasScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

void ShowHint(QWidget* parent, const QString& text, BoxIcon icon) {
  QMessageBox box(icon == BoxIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                  kCaption, text, QMessageBox::Ok, parent);
  Settle(box);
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
  Settle(box);
  return box.exec() == QMessageBox::Yes;
}

bool AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, kCaption, text, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  Settle(box);
  return box.exec() == QMessageBox::Yes;
}

Answer AskYesNoCancel(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, kCaption, text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  Settle(box);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return Answer::Cancel;
  }
}

bool InstallChineseTranslations() {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get())) {
    return false;
  }
  // The application owns it from here and keeps it installed until it ends.
  translator.release()->setParent(QCoreApplication::instance());
  return true;
}

}  // namespace kv
