// The settings dialog against a real configuration file in a temporary program folder: what it
// shows, the order of its checks and messages, what it writes, and the MAC list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <sstream>

#include "core/ConfigStore.h"
#include "core/PasswordHash.h"
#include "core/TextCodec.h"
#include "ui/SettingsDialog.h"
#include "ui/UiTestSupport.h"

namespace kv {
namespace {

using test::BoxCatcher;

class SettingsDialogTest : public ::testing::Test {
 protected:
  // An empty pool id gives the dialog a null caption, as the no-pool test uses.
  std::unique_ptr<SettingsDialog> OpenDialog(const std::string& poolId = "P01") {
    auto dialog = std::make_unique<SettingsDialog>(
        config, poolId, poolId.empty() ? QString() : QStringLiteral("造价服务"), nullptr);
    dialog->show();
    return dialog;
  }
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
  std::string CfgText() const { return home.ReadConfig(); }
  std::vector<std::string> Macs() const {
    std::vector<std::string> lines;
    config.ReadMacList("P01", lines);
    return lines;
  }
  // A missing item reads as an empty string, so an empty grid of five rows gives five empty texts.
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

  // The program folder starts with no configuration file. The defaults test and the absent UdpPort
  // key rely on this.
  ProgramHome home{"kvui-set", ProgramHome::Cfg::kAbsent};
  // This is declared after home, which it is bound to, so it is initialised after home.
  ConfigStore& config = home.Config();
};

TEST_F(SettingsDialogTest, WithoutConfigurationShowsTheDefaults) {
  auto dialog = OpenDialog();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("系统设置 - 造价服务（P01）"));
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

TEST_F(SettingsDialogTest, ChecksComeInOrderAndWriteNothingWhenTheyFail) {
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
      {"70000",
       "6000",
       "",
       "1",
       {QStringLiteral("UDP端口设置不正确，只能是1到65535之间的整数!")},
       false},
      {"0",
       "6000",
       "",
       "1",
       {QStringLiteral("UDP端口设置不正确，只能是1到65535之间的整数!")},
       false},
      {"5000",
       "-5",
       "",
       "1",
       {QStringLiteral("TCP端口设置不正确，只能是1到65535之间的整数!")},
       false},
      {"5000",
       "65536",
       "bad",
       "1",
       {QStringLiteral("TCP端口设置不正确，只能是1到65535之间的整数!")},
       false},
      {"5000", "6000", "", "-1", {QStringLiteral("刷新时间设置不正确，不能小于0!")}, false},
      {"5000",
       "6000",
       "",
       "  ",
       {QStringLiteral("服务器端口或刷新时间不能为空!"),
        QStringLiteral("重启服务程序，设置才能生效！")},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.udp) + " " + c.tcp + " " + c.ip + " " + c.refresh);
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

TEST_F(SettingsDialogTest, ConfirmWritesTheTrimmedValues) {
  auto dialog = OpenDialog();
  Edit(*dialog, "edUdpPort")->setText(QStringLiteral("5001 "));  // checked as typed: fails
  BoxCatcher boxes;
  Button(*dialog, "btBaseSet")->click();
  ASSERT_EQ(boxes.Texts().size(), 1);

  // The leading space of " 5001" and the spaces of " 3 " pass the checks, and the values are
  // written without them.
  Edit(*dialog, "edUdpPort")->setText(QStringLiteral(" 5001"));
  Edit(*dialog, "edtTcpPort")->setText(QStringLiteral("6001"));
  Edit(*dialog, "edRefreshTime")->setText(QStringLiteral(" 3 "));
  Edit(*dialog, "edtServerIp")->setText(QStringLiteral("10.0.0.1"));
  Edit(*dialog, "edServerCaption")->setText(QStringLiteral("  造价服务 "));
  Button(*dialog, "btBaseSet")->click();
  // The same catcher still holds the first failure's box, so only the boxes after it are compared.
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
  EXPECT_EQ(config.ReadServerCaption("P01"), Utf8ToGbk("造价服务"));
  // Three minutes are stored as 180000, which is 3 × 60 × 1000.
  EXPECT_NE(CfgText().find("RefreshTime=180000"), std::string::npos);
}

TEST_F(SettingsDialogTest, PasswordIsNeverShownAndIsStoredHashed) {
  ASSERT_TRUE(config.WriteServerPassword("P01", "secret").ok());
  auto dialog = OpenDialog();
  QLineEdit* password = Edit(*dialog, "edPWord");
  QPushButton* save = Button(*dialog, "btnSavePWord");
  EXPECT_TRUE(password->text().isEmpty());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  // When a password is stored, the field stays empty and only its placeholder says so.
  EXPECT_EQ(password->placeholderText(), QStringLiteral("已设置密码"));
  EXPECT_FALSE(save->isEnabled());

  // The spaces are trimmed and only the hash is stored: it verifies against "newpass".
  password->setText(QStringLiteral(" newpass "));
  EXPECT_TRUE(save->isEnabled());
  save->click();
  EXPECT_FALSE(save->isEnabled());
  const std::string stored = config.ReadServerPassword("P01");
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_TRUE(VerifyPassword(stored, "newpass"));

  // Clearing the field counts as a change, so Save can be clicked. Saving the empty text removes
  // the password and the placeholder.
  password->clear();  // saving an empty password removes it
  save->click();
  EXPECT_TRUE(config.ReadServerPassword("P01").empty());
  EXPECT_TRUE(password->placeholderText().isEmpty());
}

TEST_F(SettingsDialogTest, MacListShowsAddsAndRemoves) {
  const QString a = QStringLiteral("AA-00-00-00-00-01"), b = QStringLiteral("BB-00-00-00-00-02"),
                c = QStringLiteral("CC-00-00-00-00-03"), d = QStringLiteral("DD-00-00-00-00-04"),
                e = QStringLiteral("EE-00-00-00-00-05"), f = QStringLiteral("FF-00-00-00-00-06");
  // MAC_1 and MAC_3; a listed text that is no address is shown as it is.
  ASSERT_TRUE(config.WriteMacList("P01", {a.toStdString(), "", b.toStdString(), "PC-7"}).ok());
  auto dialog = OpenDialog();
  EXPECT_EQ(MacColumn(*dialog).mid(0, 3), (QStringList{a, b, "PC-7"}));
  auto* grid = Find<QTableWidget>(*dialog, "ASGMac");
  // Column 1 holds the remove icon, 30 pixels wide. A click on it asks first.
  EXPECT_FALSE(grid->item(0, 1)->icon().isNull());
  EXPECT_EQ(grid->columnWidth(1), 30);

  // The lowercase colon form equals a, so it is not added again. " cc0000000003 " is trimmed and
  // shown as c's dash form.
  AddMac(*dialog, QStringLiteral("aa:00:00:00:00:01"));  // listed already, other form
  AddMac(*dialog, QStringLiteral(" cc0000000003 "));
  EXPECT_EQ(MacColumn(*dialog).mid(0, 4), (QStringList{a, b, "PC-7", c}));
  for (const QString& mac : {d, e}) AddMac(*dialog, mac);
  // With a, b, PC-7, c, d and e there are six entries, one more than the five starting rows.
  EXPECT_EQ(grid->rowCount(), 6);  // the sixth address appends a row
  EXPECT_EQ(Edit(*dialog, "edMAC")->text(), e);

  QRect remove = grid->visualRect(grid->model()->index(2, 1));
  {
    BoxCatcher boxes(QMessageBox::No);  // asked, and kept
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, remove.center());
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("确定要删除MAC地址“PC-7”吗？")});
    EXPECT_EQ(grid->rowCount(), 6);
  }
  {
    BoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, remove.center());
    // Removing PC-7 closes the gap, and the grid shrinks back to five rows.
    EXPECT_EQ(MacColumn(*dialog), (QStringList{a, b, c, d, e}));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(grid->rowCount(), 5);  // a click on an address removes nothing
    EXPECT_EQ(boxes.Texts().size(), 1);
  }
  AddMac(*dialog, f);
  Button(*dialog, "btCancel")->click();  // cancelling still saves the list
  const auto line = [](int n, const QString& mac) {
    return "MAC_" + std::to_string(n) + "=" + mac.toStdString();
  };
  // The saved keys are numbered from 1 with no gaps, in the grid's order.
  EXPECT_EQ(Macs(), (std::vector<std::string>{line(1, a), line(2, b), line(3, c), line(4, d),
                                              line(5, e), line(6, f)}));
}

// Each field is named by its label (screen readers read the label with the field); the MAC grid
// keeps its rows and says, right under it, that closing the dialog saves the list.
TEST_F(SettingsDialogTest, LabelsNameTheirFieldsAndTheMacGridSaysWhenTheListIsSaved) {
  auto dialog = OpenDialog();
  const struct {
    const char* label;
    const char* field;
  } pairs[] = {{"Label2", "edRefreshTime"}, {"Label1", "edUdpPort"},
               {"Label7", "edtTcpPort"},    {"Label4", "edServerCaption"},
               {"Label8", "edtServerIp"},   {"Label5", "edPWord"},
               {"Label6", "edMAC"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.label);
    auto* label = Find<QLabel>(*dialog, pair.label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), Edit(*dialog, pair.field));
  }
  Find<QTabWidget>(*dialog, "aopgControl")->setCurrentIndex(1);
  QApplication::processEvents();  // lays the page out
  auto* grid = Find<QTableWidget>(*dialog, "ASGMac");
  auto* note = Find<QLabel>(*dialog, "lbMacSaveNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), QStringLiteral("关闭本窗口时保存MAC地址列表"));
  const QRect gridPlace(grid->mapTo(dialog.get(), QPoint()), grid->size());
  const QRect notePlace(note->mapTo(dialog.get(), QPoint()), note->size());
  // The note lies wholly below the grid and inside the dialog.
  EXPECT_GE(notePlace.top(), gridPlace.bottom());
  EXPECT_LE(notePlace.bottom(), dialog->height());
  EXPECT_EQ(grid->rowCount(), 5);
  EXPECT_GE(grid->viewport()->height(), 3 * grid->rowHeight(0));
  EXPECT_EQ(dialog->size(), QSize(365, 254));
}

TEST_F(SettingsDialogTest, MacTextsThatAreNoAddressAreRefused) {
  auto dialog = OpenDialog();
  BoxCatcher boxes;
  // The four texts refused: not hex, five groups, mixed separators, and a non-hex group.
  for (const char* typed : {"xyz", "AA-BB-CC-DD-EE", "AA-BB:CC-DD-EE-FF", "GG-00-00-00-00-00"}) {
    SCOPED_TRACE(typed);
    AddMac(*dialog, QString::fromLatin1(typed));
  }
  EXPECT_EQ(boxes.Texts(),
            QStringList(
                4, QStringLiteral("MAC地址格式不正确，应为六组十六进制数，如00-1A-2B-3C-4D-5E!")));
  EXPECT_EQ(MacColumn(*dialog), QStringList(5, QString()));
  Find<QTabWidget>(*dialog, "aopgControl")->setCurrentIndex(1);
  Edit(*dialog, "edMAC")->setFocus();
  Edit(*dialog, "edMAC")->clear();
  QTest::keyClicks(Edit(*dialog, "edMAC"), QStringLiteral("00-1a-2b-3c-4d-5e"));
  // Enter in the MAC field adds the address in upper case and leaves the dialog open.
  QTest::keyClick(Edit(*dialog, "edMAC"), Qt::Key_Return);  // Enter adds, and nothing else
  EXPECT_EQ(MacColumn(*dialog).value(0), QStringLiteral("00-1A-2B-3C-4D-5E"));
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SettingsDialogTest, ClosingBoxSavesMacListEvenWithoutChanges) {
  auto dialog = OpenDialog();
  AddMac(*dialog, QStringLiteral("AA-00-00-00-00-01"));
  dialog->close();
  EXPECT_EQ(Macs(), std::vector<std::string>{"MAC_1=AA-00-00-00-00-01"});
}

TEST_F(SettingsDialogTest, PasteItemPastesTheClipboard) {
  auto dialog = OpenDialog();
  QApplication::clipboard()->setText(QStringLiteral("00-1A-2B-3C-4D-5E"));
  auto* paste = dialog->findChild<QAction*>(QStringLiteral("N1"));
  ASSERT_NE(paste, nullptr);
  EXPECT_EQ(paste->text(), QStringLiteral("粘贴"));
  paste->trigger();
  EXPECT_EQ(Edit(*dialog, "edMAC")->text(), QStringLiteral("00-1A-2B-3C-4D-5E"));
}

TEST_F(SettingsDialogTest, EnterConfirmsTheBasePage) {
  auto dialog = OpenDialog();
  // btBaseSet is the default button and Cancel is not auto-default, so Enter in a field confirms
  // the base page.
  EXPECT_TRUE(Button(*dialog, "btBaseSet")->isDefault());
  EXPECT_FALSE(Button(*dialog, "btCancel")->autoDefault());
  QLineEdit* tcp = Edit(*dialog, "edtTcpPort");
  tcp->setText(QStringLiteral("6100"));
  tcp->setFocus();
  BoxCatcher boxes;
  QTest::keyClick(tcp, Qt::Key_Return);
  EXPECT_EQ(boxes.Texts().value(0), QStringLiteral("设置成功!"));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_NE(CfgText().find("TCPPort=6100"), std::string::npos);
}

TEST_F(SettingsDialogTest, TypedPasswordIsNotDroppedWithoutAsking) {
  struct Case {
    const char* what;
    QMessageBox::StandardButton answer;
    bool stored;
    bool stays;
  };
  const Case cases[] = {
      {.what = "save", .answer = QMessageBox::Yes, .stored = true, .stays = false},
      {.what = "drop", .answer = QMessageBox::No, .stored = false, .stays = false},
      {.what = "back", .answer = QMessageBox::Cancel, .stored = false, .stays = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The password is cleared before each case so that "stored" reflects only this case's answer.
    ASSERT_TRUE(config.WriteServerPassword("P01", "").ok());
    auto dialog = OpenDialog();
    Edit(*dialog, "edPWord")->setText(QStringLiteral("typed"));
    BoxCatcher boxes(c.answer);
    Button(*dialog, "btCancel")->click();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("新密码尚未保存，是否保存？")});
    EXPECT_EQ(!config.ReadServerPassword("P01").empty(), c.stored);
    EXPECT_EQ(dialog->isVisible(), c.stays);
    if (c.stays) {
      // Choosing Cancel leaves the dialog open, on tab index 1.
      EXPECT_EQ(Find<QTabWidget>(*dialog, "aopgControl")->currentIndex(), 1);
    }
  }
}

TEST_F(SettingsDialogTest, WithoutPoolOnlyServerParametersAreSet) {
  auto dialog = OpenDialog("");
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("系统设置 - 仅服务器参数（未选择服务）"));
  // Without a pool, the caption field and tab 1 are disabled. The confirm writes the server keys
  // but no ServerCaption or MAC entry.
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
