// The settings dialog against a real configuration file in a temporary program folder: what it
// shows, the order of its checks and messages, what it writes, and the MAC list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "core/ConfigStore.h"
#include "core/PasswordHash.h"
#include "core/TextCodec.h"
#include "ui/SystemSet.h"
#include "ui/UiTestSupport.h"

namespace kv {
namespace {

using test::BoxCatcher;

// Each test gets a fresh temporary folder for ConfigStore. `home` is declared before `config`, so
// it is built first and its path exists when the initializer reads it; swapping the two members
// would break that.
class SystemSetTest : public ::testing::Test {
 protected:
  SystemSetTest() : config(home.path().toStdString()) {}

  // An empty lockId opens the dialog with no pool. The dialog is shown so that later isVisible
  // checks can tell whether it closed.
  std::unique_ptr<Tf_SystemSet> OpenDialog(const std::string& lockId = "P01") {
    auto dialog = std::make_unique<Tf_SystemSet>(config, lockId, nullptr);
    dialog->show();
    return dialog;
  }
  // Looks a child up by its objectName and returns null if there is none, so a renamed widget
  // makes the test dereference null.
  template <class T>
  static T* Find(QWidget& dialog, const char* name) {
    return dialog.findChild<T*>(QLatin1String(name));
  }
  static QLineEdit* Edit(QWidget& dialog, const char* name) {
    return Find<QLineEdit>(dialog, name);
  }
  static QPushButton* Button(QWidget& dialog, const char* name) {
    return Find<QPushButton>(dialog, name);
  }
  // If the file was never written, the stream reads nothing and the result is empty. That is why
  // "not found" checks also pass before any save.
  std::string CfgText() const {
    std::ifstream in(config.FilePath());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Raw lines for pool P01, in the form "MAC_n=address".
  std::vector<std::string> Macs() const {
    std::vector<std::string> lines;
    config.ReadMacList("P01", lines);
    return lines;
  }
  // A row without an item counts as an empty string, so blank rows still show in the list's
  // length.
  static QStringList MacColumn(QWidget& dialog) {
    auto* grid = Find<QTableWidget>(dialog, "ASGMac");
    QStringList texts;
    for (int row = 0; row < grid->rowCount(); ++row) {
      texts << (grid->item(row, 0) ? grid->item(row, 0)->text() : QString());
    }
    return texts;
  }
  void AddMac(QWidget& dialog, const QString& mac) {
    Edit(dialog, "edMAC")->setText(mac);
    Button(dialog, "btnAdd")->click();
  }

  QTemporaryDir home;
  ConfigStore config;
};

// With no file, there are five blank MAC rows and the first tab is selected.
TEST_F(SystemSetTest, WithoutConfigurationShowsTheDefaults) {
  auto dialog = OpenDialog();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("系统设置"));
  EXPECT_EQ(Edit(*dialog, "edUdpPort")->text(), QStringLiteral("5000"));
  EXPECT_EQ(Edit(*dialog, "edtTcpPort")->text(), QStringLiteral("0"));
  EXPECT_EQ(Edit(*dialog, "edRefreshTime")->text(), QStringLiteral("1"));
  EXPECT_TRUE(Edit(*dialog, "edtServerIp")->text().isEmpty());
  EXPECT_TRUE(Edit(*dialog, "edServerCaption")->text().isEmpty());
  EXPECT_TRUE(Edit(*dialog, "edPWord")->text().isEmpty());
  EXPECT_TRUE(Edit(*dialog, "edPWord")->placeholderText().isEmpty());
  EXPECT_EQ(MacColumn(*dialog), QStringList(5, QString()));
  EXPECT_EQ(Find<QTabWidget>(*dialog, "aopgControl")->currentIndex(), 0);
}

// Each case fixes every earlier field and breaks the next one, so only the first failing check's
// message appears. Trailing spaces and leading zeros fail, and an empty IP passes. A blank refresh
// time shows two messages and closes the dialog, yet still writes no UdpPort.
TEST_F(SystemSetTest, ChecksComeInOrderAndWriteNothingWhenTheyFail) {
  struct Case {
    const char* udp;
    const char* tcp;
    const char* ip;
    const char* refresh;
    QStringList messages;
    bool closes;
  };
  const Case cases[] = {
      {"50x", "x", "bad", "1", {QStringLiteral("UDP端口设置不正确，只能是整数!")}, false},
      {"5000", "6000 ", "bad", "1", {QStringLiteral("TCP端口设置不正确，只能是整数!")}, false},
      {"5000", "6000", "256.1.1.1", "1", {QStringLiteral("服务器IP地址无效！")}, false},
      {"5000", "6000", "010.1.1.1", "1", {QStringLiteral("服务器IP地址无效！")}, false},
      {"5000", "6000", "", "1.5", {QStringLiteral("刷新时间设置不正确，只能是整数!")}, false},
      {"5000",
       "6000",
       "",
       "  ",
       {QStringLiteral("服务器端口或刷新时间不能为空!"),
        QStringLiteral("重启服务程序，设置才能生效！")},
       true},
  };
  // Each case gets a fresh dialog, so nothing carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    auto dialog = OpenDialog();
    Edit(*dialog, "edUdpPort")->setText(QString::fromLatin1(c.udp));
    Edit(*dialog, "edtTcpPort")->setText(QString::fromLatin1(c.tcp));
    Edit(*dialog, "edtServerIp")->setText(QString::fromLatin1(c.ip));
    Edit(*dialog, "edRefreshTime")->setText(QString::fromLatin1(c.refresh));
    BoxCatcher boxes;
    Button(*dialog, "btBaseSet")->click();
    EXPECT_EQ(boxes.Texts(), c.messages);
    EXPECT_EQ(dialog->isVisible(), !c.closes);
    EXPECT_EQ(CfgText().find("UdpPort"), std::string::npos);
  }
}

TEST_F(SystemSetTest, ConfirmWritesTheTrimmedValues) {
  auto dialog = OpenDialog();
  // Typed text is checked as it stands: a trailing space fails here, while the leading and
  // surrounding spaces below pass and are stored trimmed.
  Edit(*dialog, "edUdpPort")->setText(QStringLiteral("5001 "));  // checked as typed: fails
  BoxCatcher boxes;
  Button(*dialog, "btBaseSet")->click();
  ASSERT_EQ(boxes.Texts().size(), 1);

  Edit(*dialog, "edUdpPort")->setText(QStringLiteral(" 5001"));
  Edit(*dialog, "edtTcpPort")->setText(QStringLiteral("6001"));
  Edit(*dialog, "edRefreshTime")->setText(QStringLiteral(" 3 "));
  Edit(*dialog, "edtServerIp")->setText(QStringLiteral("10.0.0.1"));
  Edit(*dialog, "edServerCaption")->setText(QStringLiteral("  造价服务 "));
  Button(*dialog, "btBaseSet")->click();
  // mid(1) skips the first click's error message.
  EXPECT_EQ(boxes.Texts().mid(1), (QStringList{QStringLiteral("设置成功!"),
                                               QStringLiteral("重启服务程序，设置才能生效！")}));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(dialog->resValue());
  int udp = 0, tcp = 0, minutes = 0;
  std::string address;
  ASSERT_TRUE(config.ReadServerParameter(udp, tcp, minutes, address));
  EXPECT_EQ(udp, 5001);
  EXPECT_EQ(tcp, 6001);
  EXPECT_EQ(minutes, 3);
  EXPECT_EQ(address, "10.0.0.1");
  // The caption is read back in the encoding Utf8ToGbk gives, not as UTF-8.
  EXPECT_EQ(config.ReadServerCaption("P01"), Utf8ToGbk("造价服务"));
  // 3 minutes are written as 3 × 60 × 1000 = 180000, so RefreshTime is kept in milliseconds.
  EXPECT_NE(CfgText().find("RefreshTime=180000"), std::string::npos);
}

// With a password already set, the field stays empty and only the placeholder shows that one
// exists. Saving becomes possible once text is typed, is stored trimmed and hashed, and disables
// the button again.
TEST_F(SystemSetTest, PasswordIsNeverShownAndIsStoredHashed) {
  ASSERT_TRUE(config.WriteServerPassword("P01", "secret").ok());
  auto dialog = OpenDialog();
  QLineEdit* password = Edit(*dialog, "edPWord");
  QPushButton* save = Button(*dialog, "btnSavePWord");
  EXPECT_TRUE(password->text().isEmpty());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->placeholderText(), QStringLiteral("已设置密码"));
  EXPECT_FALSE(save->isEnabled());

  password->setText(QStringLiteral(" newpass "));
  EXPECT_TRUE(save->isEnabled());
  save->click();
  EXPECT_FALSE(save->isEnabled());
  const std::string stored = config.ReadServerPassword("P01");
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_TRUE(VerifyPassword(stored, "newpass"));

  password->clear();  // saving an empty password removes it
  // A click does nothing on a disabled QPushButton, so this only saves if clearing the field
  // enabled the button again.
  save->click();
  EXPECT_TRUE(config.ReadServerPassword("P01").empty());
  EXPECT_TRUE(password->placeholderText().isEmpty());
}

TEST_F(SystemSetTest, MacListShowsAddsAndRemoves) {
  // The empty middle entry leaves a gap in the file, but the dialog packs the addresses into the
  // first two rows.
  ASSERT_TRUE(config.WriteMacList("P01", {"AA-01", "", "BB-02"}).ok());  // MAC_1 and MAC_3
  auto dialog = OpenDialog();
  EXPECT_EQ(MacColumn(*dialog).mid(0, 2), (QStringList{"AA-01", "BB-02"}));
  auto* grid = Find<QTableWidget>(*dialog, "ASGMac");
  EXPECT_FALSE(grid->item(0, 1)->icon().isNull());
  EXPECT_EQ(grid->columnWidth(1), 30);

  // This MAC is already listed with other letter case, so it is not added; " CC-03 " is trimmed
  // before it is added.
  AddMac(*dialog, QStringLiteral("aa-01"));  // listed already, other letter case
  AddMac(*dialog, QStringLiteral(" CC-03 "));
  EXPECT_EQ(MacColumn(*dialog).mid(0, 3), (QStringList{"AA-01", "BB-02", "CC-03"}));
  for (const char* mac : {"DD-04", "EE-05", "FF-06"}) AddMac(*dialog, QString::fromLatin1(mac));
  EXPECT_EQ(grid->rowCount(), 6);  // the sixth address appends a row
  // The edit keeps the last address typed after Add.
  EXPECT_EQ(Edit(*dialog, "edMAC")->text(), QStringLiteral("FF-06"));

  // Clicking the icon cell of row 1 removes that address, and the grid goes back to five rows.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(1, 1)).center());
  EXPECT_EQ(MacColumn(*dialog), (QStringList{"AA-01", "CC-03", "DD-04", "EE-05", "FF-06"}));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(0, 0)).center());
  EXPECT_EQ(grid->rowCount(), 5);  // a click on an address removes nothing

  // The saved list is renumbered from MAC_1 with no gaps.
  Button(*dialog, "btCancel")->click();  // cancelling still saves the list
  EXPECT_EQ(Macs(), (std::vector<std::string>{"MAC_1=AA-01", "MAC_2=CC-03", "MAC_3=DD-04",
                                              "MAC_4=EE-05", "MAC_5=FF-06"}));
}

TEST_F(SystemSetTest, ClosingBoxSavesMacListEvenWithoutChanges) {
  auto dialog = OpenDialog();
  AddMac(*dialog, QStringLiteral("AA-01"));
  dialog->close();
  EXPECT_EQ(Macs(), std::vector<std::string>{"MAC_1=AA-01"});
}

TEST_F(SystemSetTest, PasteItemPastesTheClipboard) {
  auto dialog = OpenDialog();
  QApplication::clipboard()->setText(QStringLiteral("00-1A-2B-3C-4D-5E"));
  // The paste action is found by its objectName "N1".
  auto* paste = dialog->findChild<QAction*>(QStringLiteral("N1"));
  ASSERT_NE(paste, nullptr);
  EXPECT_EQ(paste->text(), QStringLiteral("粘贴"));
  paste->trigger();
  EXPECT_EQ(Edit(*dialog, "edMAC")->text(), QStringLiteral("00-1A-2B-3C-4D-5E"));
}

// With no pool, only server keys are written: no caption and no MAC entries.
TEST_F(SystemSetTest, WithoutPoolOnlyServerParametersAreSet) {
  auto dialog = OpenDialog("");
  EXPECT_FALSE(Edit(*dialog, "edServerCaption")->isEnabled());
  EXPECT_FALSE(Find<QTabWidget>(*dialog, "aopgControl")->isTabEnabled(1));
  Edit(*dialog, "edtTcpPort")->setText(QStringLiteral("6100"));
  BoxCatcher boxes;
  Button(*dialog, "btBaseSet")->click();
  EXPECT_EQ(boxes.Texts().value(0), QStringLiteral("设置成功!"));
  const std::string cfg = CfgText();
  EXPECT_NE(cfg.find("TCPPort=6100"), std::string::npos);
  EXPECT_EQ(cfg.find("ServerCaption"), std::string::npos);
  EXPECT_EQ(cfg.find("MAC-"), std::string::npos);
}

}  // namespace
}  // namespace kv
