// The message boxes as the administrator meets them: Qt's own button texts in Chinese, and a
// box wide enough for its caption however short its text, and texts shown as plain text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <optional>

#include "ui/MessageBoxes.h"

namespace kv {
namespace {

// Looks at the next modal box, then closes it with its escape or default button.
QStringList ButtonsAndWidth(const std::function<void()>& open, int& width) {
  QStringList texts;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* button : box->buttons()) texts << button->text();
    width = box->width();
    box->done(0);
  });
  open();
  return texts;
}

TEST(MessageBoxes, ButtonsSpeakChineseAndBoxesAreWideEnoughForTheCaption) {
  ASSERT_TRUE(InstallChineseTranslations());
  struct Case {
    const char* what;
    std::function<void()> open;
    QStringList buttons;
  };
  const Case cases[] = {
      {.what = "hint",
       .open = [] { ShowHint(nullptr, QStringLiteral("设置成功!"), BoxIcon::Information); },
       .buttons = {QStringLiteral("确定")}},
      {.what = "exit", .open = [] { AskExit(nullptr); }, .buttons = {"是", "否"}},
      {.what = "question",
       .open = [] { AskYesNoCancel(nullptr, QStringLiteral("新密码尚未保存，是否保存？")); },
       .buttons = {"是", "否", "取消"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int width = 0;
    QStringList texts = ButtonsAndWidth(c.open, width);
    for (QString& text : texts) text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    texts.sort();
    QStringList expected = c.buttons;
    expected.sort();
    EXPECT_EQ(texts, expected);
    EXPECT_GE(width, 260);
  }
}

TEST(MessageBoxes, TextsThatLookLikeMarkupShowAsTyped) {
  // Computer names come from workstations: a name like this must not become rich text.
  const QString name = QStringLiteral("<img src=x><b>PC-7</b>");
  struct Case {
    const char* what;
    std::function<void()> open;
  };
  const Case cases[] = {
      {.what = "hint", .open = [&] { ShowHint(nullptr, name); }},
      {.what = "yes or no", .open = [&] { AskYesNo(nullptr, name); }},
      {.what = "yes, no or cancel", .open = [&] { AskYesNoCancel(nullptr, name); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Qt::TextFormat> format;
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        format = label->textFormat();
        shown = label->text();
      }
      box->done(0);
    });
    c.open();
    EXPECT_EQ(format, std::optional<Qt::TextFormat>(Qt::PlainText));
    EXPECT_EQ(shown, name);
  }
}

}  // namespace
}  // namespace kv
