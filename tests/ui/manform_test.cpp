// The main window with a real service on loopback: panels and pages, workstations appearing in
// the connection list, the tree's collapse across reloads, the server hint, the toolbar, the
// listener failure box and the close box.
#include "ui/Manform.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/ConfigStore.h"
#include "ui/DemoWorkstation.h"
#include "ui/LinkGridLoader.h"
#include "ui/LockTextInfo.h"
#include "ui/ReGen.h"
#include "ui/UiTestSupport.h"

namespace kv {
namespace {

using test::BoxCatcher;
using test::TempHome;
using test::WaitUntil;

// Each test gets a free loopback port and a temporary home built for that port. Start builds the
// service host and the window. The lookup helpers find widgets by object name, so they return null
// until the window has created them.
class ManformTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so port is set before home is built from it;
  // putting home above port would hand it an unset value.
  ManformTest() : port(FreeLoopbackTcpPort()), home(port) {}

  void Start() {
    ServiceOptions options{home.Path(), std::nullopt};
    // The 50 ms scan tick keeps the tests that wait on scan results short.
    options.scanTick = std::chrono::milliseconds(50);
    auto host = std::make_unique<ServiceHost>(options);
    ASSERT_TRUE(host->Load().ok());
    // The window takes ownership of the host.
    window = std::make_unique<Tf_manform>(std::move(host), home.Path());
    window->show();
    // Panels appear only after the window is shown, so wait for the first one before taking pool
    // 0's grid, which every row helper reads.
    ASSERT_TRUE(WaitUntil([this] { return Panel(0) != nullptr; }));
    grid = Page(0)->findChild<QTableWidget*>(QStringLiteral("LinkGrid"));
  }

  // Panels and pages share an index per pool, in the object names LockPanel_N and Server_N.
  TReGenPanel* Panel(int index) const {
    return window->findChild<TReGenPanel*>(QStringLiteral("LockPanel_%1").arg(index));
  }
  Tf_LockTextInfo* Page(int index) const {
    return window->findChild<Tf_LockTextInfo*>(QStringLiteral("Server_%1").arg(index));
  }
  QAbstractButton* Button(const char* name) const {
    return window->findChild<QAbstractButton*>(QLatin1String(name));
  }
  // Code reads the link-code column and Name reads column 1, both from pool 0's grid.
  QString Code(int row) const { return CellText(*grid, row, kLinkCodeColumn); }
  QString Name(int row) const { return CellText(*grid, row, 1); }

  // Registers a demo workstation from the given source address with a ConnectS naming the host, a
  // MAC of "MAC-" plus the host, and its codes, and expects "C1" back. When connect is given, it
  // also sends a Connect for that code with "P01", and expects a reply starting with "0\001".
  std::unique_ptr<DemoWorkstation> Station(const char* ip, const char* host, const char* codes,
                                           const char* connect = nullptr) {
    auto station = DemoWorkstation::Connect(ip, "127.0.0.1", port);
    EXPECT_TRUE(station);
    // An EXPECT has already recorded the failure; returning keeps the Ask calls off a null
    // station.
    if (!station) return station;
    const std::string mac = std::string("MAC-") + host;
    EXPECT_EQ(station->Ask(ConnectSCommand(host, mac, codes)), std::optional<std::string>("C1"));
    if (connect) {
      const auto reply = station->Ask(ConnectCommand(connect, "P01", mac));
      EXPECT_TRUE(reply && reply->starts_with("0\001")) << (reply ? *reply : "no reply");
    }
    return station;
  }

  int port;
  TempHome home;
  std::unique_ptr<Tf_manform> window;
  QTableWidget* grid = nullptr;
};

TEST_F(ManformTest, BuildsOnePanelAndPagePerPoolAndSelectsTheFirst) {
  Start();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tallyra专家网络管理服务器(V2016.02.18)"));
  EXPECT_EQ(window->size(), QSize(604, 466));
  EXPECT_EQ(window->property("Qxs_Single_Server").toInt(), 1);
  TReGenPanel* first = Panel(0);
  TReGenPanel* second = Panel(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->pos(), QPoint(2, 2));
  // Panels are laid out left to right with a 5 px gap: if the first is 70 wide at x=2, the second
  // sits at x=77.
  EXPECT_EQ(second->pos(), QPoint(2 + first->width() + 5, 2));
  EXPECT_TRUE(first->Selected());
  EXPECT_FALSE(first->Transparent());
  EXPECT_TRUE(second->Transparent());
  EXPECT_TRUE(Page(0)->isVisible());
  EXPECT_FALSE(Page(1)->isVisible());
  EXPECT_EQ(Page(0)->geometry(), QRect(0, 75, 604, 391));
  EXPECT_EQ(window->CurLockIndex(), 0);
  // Listening: start disabled, stop enabled.
  EXPECT_TRUE(WaitUntil([this] { return !Button("stnqd")->isEnabled(); }));
  EXPECT_TRUE(Button("stntz")->isEnabled());
  // Row 2 gets its code once the grid has loaded, so the click below acts on a filled page.
  EXPECT_TRUE(WaitUntil([this] { return !Code(2).isEmpty(); }));

  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_TRUE(second->Selected());
  EXPECT_FALSE(second->Transparent());
  EXPECT_FALSE(first->Selected());
  EXPECT_TRUE(first->Transparent());
  EXPECT_TRUE(Page(1)->isVisible());
  EXPECT_FALSE(Page(0)->isVisible());
  EXPECT_EQ(window->CurLockIndex(), 1);
  auto* otherGrid = Page(1)->findChild<QTableWidget*>(QStringLiteral("LinkGrid"));
  // The second pool's page loads its own grid, and its row 2 shows the same code pool 0 shows
  // before any workstation connects.
  EXPECT_TRUE(WaitUntil([&] { return CellText(*otherGrid, 2, kLinkCodeColumn) == "6000"; }));
}

TEST_F(ManformTest, WorkstationsAppearWithCodesAndCaptions) {
  Start();
  auto* send = Page(0)->findChild<QPushButton*>(QStringLiteral("btnSendMsg"));
  ASSERT_TRUE(WaitUntil([this] { return Code(2) == "6000"; }));
  // Send stays disabled while no workstation is listed.
  EXPECT_FALSE(send->isEnabled());

  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto b = Station("127.0.0.3", "PC-B", "QD");
  auto c = Station("127.0.0.4", "PC-C", "QD", "QD");
  // PC-A and PC-C register and connect, while PC-B only registers.
  ASSERT_TRUE(WaitUntil([this] { return Name(2).endsWith(QStringLiteral("(1+2)")); }))
      << Name(2).toStdString();
  struct Row {
    int row;
    const char* name;
    const char* code;
    int checkColumn;
  };
  const Row rows[] = {
      {.row = 2, .name = "", .code = "8000", .checkColumn = 0},
      {.row = 3, .name = "PC-B", .code = "4000", .checkColumn = 4},
      {.row = 4, .name = "PC-A", .code = "4000", .checkColumn = 5},
      {.row = 5, .name = "PC-C", .code = "3000", .checkColumn = 5},
      {.row = 6, .name = "", .code = "6000", .checkColumn = 0},  // QS, nobody
  };
  for (const Row& expected : rows) {
    SCOPED_TRACE(expected.row);
    EXPECT_EQ(Code(expected.row), QLatin1String(expected.code));
    // Rows with checkColumn 0 are product rows, so only their code is checked.
    if (expected.checkColumn) {
      EXPECT_EQ(Name(expected.row), QLatin1String(expected.name));
      EXPECT_EQ(CellText(*grid, expected.row, expected.checkColumn), QStringLiteral("√"));
      // The check mark sits in one of columns 4 and 5 and the other stays empty: for checkColumn
      // 4, column 9-4=5 must be blank.
      EXPECT_EQ(CellText(*grid, expected.row, 9 - expected.checkColumn), QString());
    }
  }
  // The workstation row shows the registering address and MAC in columns 2 and 3.
  EXPECT_EQ(CellText(*grid, 4, 2), QStringLiteral("127.0.0.2"));
  EXPECT_EQ(CellText(*grid, 4, 3), QStringLiteral("MAC-PC-A"));
  EXPECT_TRUE(Name(6).endsWith(QStringLiteral("(0)")));
  EXPECT_TRUE(send->isEnabled());
}

TEST_F(ManformTest, CollapsedProductStaysCollapsedAcrossReloads) {
  Start();
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto b = Station("127.0.0.3", "PC-B", "QD");
  ASSERT_TRUE(WaitUntil([this] { return Name(2).endsWith(QStringLiteral("(1+1)")); }));
  // visualRect is in viewport coordinates, which is why the click goes to the viewport. The offset
  // (7,8) lands inside row 2's first cell and collapses the product, changing its code to 5000.
  const QRect box = grid->visualRect(grid->model()->index(2, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box.topLeft() + QPoint(7, 8));
  ASSERT_EQ(Code(2), QStringLiteral("5000"));

  auto c = Station("127.0.0.4", "PC-C", "QS");  // a reload that leaves QD's rows in place
  // After QD's row and its two hidden children, the QS product row is row 5.
  ASSERT_TRUE(WaitUntil([this] { return Name(5).endsWith(QStringLiteral("(1+0)")); }));
  EXPECT_EQ(Code(2), QStringLiteral("5000"));
  // Collapsed children are hidden by a zero row height, and that survives the reload.
  EXPECT_EQ(grid->rowHeight(3), 0);
  EXPECT_EQ(grid->rowHeight(4), 0);
  EXPECT_GT(grid->rowHeight(5), 0);
}

TEST_F(ManformTest, SendReachesTheWorkstations) {
  Start();
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto* send = Page(0)->findChild<QPushButton*>(QStringLiteral("btnSendMsg"));
  ASSERT_TRUE(WaitUntil([&] { return send->isEnabled(); }));
  // The surrounding spaces are trimmed: the workstation receives "3text".
  Page(0)->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral(" text "));
  send->click();  // returns once the service has written the hint
  EXPECT_EQ(a->Receive(5000), std::optional<std::string>("3text"));
}

TEST_F(ManformTest, RefreshButtonWaitsForTheEndOfTheScan) {
  Start();
  QAbstractButton* refresh = Button("stnsx");
  refresh->click();
  // Right after the click the button is disabled, and it is enabled again only once the scan it
  // started has ended.
  EXPECT_FALSE(refresh->isEnabled());
  EXPECT_TRUE(WaitUntil([&] { return refresh->isEnabled(); }));
}

// The window is built by hand here, without Start and without the short scan tick, because no
// panel is ever built.
TEST_F(ManformTest, ListenerFailureIsReportedAndNoPanelsAreBuilt) {
  // Another program holds the TCP port.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // listen keeps the port held, so the service's listener cannot take it.
  ASSERT_EQ(::listen(blocker, 1), 0);
  // The catcher exists before the window is shown, so it sees the box raised while listening
  // starts.
  BoxCatcher boxes;
  auto host = std::make_unique<ServiceHost>(ServiceOptions{home.Path(), std::nullopt});
  ASSERT_TRUE(host->Load().ok());
  window = std::make_unique<Tf_manform>(std::move(host), home.Path());
  window->show();
  EXPECT_TRUE(WaitUntil([&] { return !boxes.Texts().isEmpty(); }));
  EXPECT_EQ(boxes.Texts().value(0), QStringLiteral("Tcp端口冲突,请重置TCP端口"));
  EXPECT_EQ(Panel(0), nullptr);
  ::close(blocker);
}

TEST_F(ManformTest, CloseBoxKeepsTheProgramRunning) {
  Start();
  window->close();
  // Waiting for either outcome keeps the test from hanging whichever way the close goes.
  ASSERT_TRUE(WaitUntil([this] { return window->isMinimized() || !window->isVisible(); }));
  // Without a notification area the window is minimized, not hidden.
  EXPECT_TRUE(window->isMinimized());
  // The panels still exist after the close.
  EXPECT_NE(Panel(0), nullptr);
}

TEST_F(ManformTest, SettingsButtonOpensTheDialogForTheSelectedPool) {
  // A stored server parameter with caption "second" is written before Start. Selecting panel 1 and
  // opening settings must then show that caption, so the dialog reads the selected pool's entry.
  ConfigStore(home.Path())
      .WriteServerParameter("0", std::to_string(port), 10, "127.0.0.1", "P02", "second");
  Start();
  QTest::mouseClick(Panel(1), Qt::LeftButton);
  QString title;
  QString caption;
  // click() blocks while the modal dialog runs, so a zero timer is the way to inspect and close
  // it. If no modal widget is active, title and caption stay empty and the checks fail.
  QTimer::singleShot(0, [&] {  // the dialog is modal: look at it, then close it
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    title = dialog->windowTitle();
    caption = dialog->findChild<QLineEdit*>(QStringLiteral("edServerCaption"))->text();
    dialog->close();
  });
  Button("stnsz")->click();
  EXPECT_EQ(title, QStringLiteral("系统设置"));
  EXPECT_EQ(caption, QStringLiteral("second"));
}

TEST_F(ManformTest, ExitAnsweredNoChangesNothing) {
  Start();
  // The catcher answers No to the exit question.
  BoxCatcher boxes(QMessageBox::No);
  Button("stntc")->click();
  EXPECT_EQ(boxes.Texts(),
            QStringList{QStringLiteral(
                "关闭该管理器后，所有Tallyra专家网络用户将不能正常工作,确定关闭吗？")});
  // Answering No leaves the window open.
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace kv
