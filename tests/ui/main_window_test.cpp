// The main window with a real service on loopback: panels and pages, workstations appearing in
// the connection list, the tree's collapse across reloads, the server hint, the toolbar, the
// listener failure box, the close box, freeing a seat from the context menu and the web page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "admin/WebAdmin.h"
#include "core/ConfigStore.h"
#include "core/TextCodec.h"
#include "core/WireWords.h"
#include "shots/DemoWorkstation.h"
#include "ui/LinkGridLoader.h"
#include "ui/MainWindow.h"
#include "ui/PoolPage.h"
#include "ui/PoolPanel.h"
#include "ui/PoolStrip.h"
#include "ui/TrayIcon.h"
#include "ui/UiTestSupport.h"
#include "web/WebSettings.h"

namespace kv {
namespace {

using test::BoxCatcher;
using test::WaitUntil;

// Each test gets its own program folder served on a free loopback port; Start builds the service
// and the window from it, so a test may rewrite the config or pool file first and then call Start.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : port(FreeLoopbackTcpPort()) { test::WriteLoopbackServer(home, port); }

  void Start() {
    ServiceOptions options{home.Path(), std::nullopt};
    options.scanTick = std::chrono::milliseconds(50);
    auto host = std::make_unique<ServiceHost>(options);
    // An ASSERT inside this void helper only leaves Start; the test then goes on with a null
    // window or grid.
    ASSERT_TRUE(host->Load().ok());
    window = std::make_unique<MainWindow>(std::move(host), home.Path());
    window->show();
    // The first panel appears only through the event loop, hence the wait before its page's grid
    // is looked up.
    ASSERT_TRUE(WaitUntil([this] { return Panel(0) != nullptr; }));
    grid = Page(0)->findChild<QTableWidget*>(QStringLiteral("LinkGrid"));
  }

  PoolPanel* Panel(int index) const {
    return window->findChild<PoolPanel*>(QStringLiteral("LockPanel_%1").arg(index));
  }
  PoolPage* Page(int index) const {
    return window->findChild<PoolPage*>(QStringLiteral("Server_%1").arg(index));
  }
  QAbstractButton* Button(const char* name) const {
    return window->findChild<QAbstractButton*>(QLatin1String(name));
  }
  QString Code(int row) const { return CellText(*grid, row, kLinkCodeColumn); }
  // Searches the name column from the first row below the header rows; -1 when the workstation has
  // no row.
  int RowOf(const char* name) const {
    for (int row = kLinkHeaderRows; row < grid->rowCount(); ++row) {
      if (Name(row) == QLatin1String(name)) return row;
    }
    return -1;
  }
  // Right-clicks the row of workstation `name` and chooses "断开连接" as a click in the menu
  // does: the menu closes, then the item acts.
  void Disconnect(const char* name) {
    const int row = RowOf(name);
    ASSERT_GE(row, kLinkHeaderRows) << name;
    // Aims at the centre of column 1 of that row and sends the context-menu event to the viewport
    // as a right-click there would.
    const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    QAction* disconnect = Page(0)->findChild<QAction*>(QStringLiteral("pmiRelease"));
    // The action must be enabled for the chosen row, else triggering it would test nothing.
    ASSERT_TRUE(disconnect->isEnabled());
    Page(0)->findChild<QMenu*>(QStringLiteral("pm"))->hide();
    disconnect->trigger();
  }
  // "清单计价标准版" of a caption "清单计价标准版(1+2)".
  QString ProductOf(int row) const { return Name(row).section(QLatin1Char('('), 0, 0); }
  QString Name(int row) const { return CellText(*grid, row, 1); }

  // Opens a demo connection from `ip` to the loopback service, registers `host` requesting `codes`
  // with MAC "MAC-" plus host and expects the reply C1; with `connect` it also takes a seat of
  // that product in pool P01, expecting a reply that starts with "0\001".
  std::unique_ptr<DemoWorkstation> Station(const char* ip, const char* host, const char* codes,
                                           const char* connect = nullptr) {
    auto station = DemoWorkstation::Connect(ip, "127.0.0.1", port);
    EXPECT_TRUE(station);
    // A failed connection returns the null station after the failed expectation, so the test fails
    // instead of crashing here.
    if (!station) return station;
    const std::string mac = std::string("MAC-") + host;
    EXPECT_EQ(station->Ask(
                  wire::RequestCommand(wire::RequestText(wire::kConnectKeyword, host, mac, codes))),
              std::optional<std::string>("C1"));
    if (connect) {
      const auto reply = station->Ask(wire::ConnectCommand(connect, "P01", mac, ""));
      EXPECT_TRUE(reply && reply->starts_with("0\001")) << (reply ? *reply : "no reply");
    }
    return station;
  }

  int port;
  ProgramHome home{"kvui"};
  std::unique_ptr<MainWindow> window;
  QTableWidget* grid = nullptr;
};

// Checks the fixed layout: panels start at (2,2) and sit 5 pixels apart, and the page fills the
// window below y=75, so 466 - 75 = 391 pixels high.
TEST_F(MainWindowTest, BuildsOnePanelAndPagePerPoolAndSelectsTheFirst) {
  Start();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tallyra专家网络管理服务器(V2016.02.18)"));
  EXPECT_EQ(window->size(), QSize(604, 466));
  EXPECT_EQ(window->property("Qxs_Single_Server").toInt(), 1);
  PoolPanel* first = Panel(0);
  PoolPanel* second = Panel(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->pos(), QPoint(2, 2));
  EXPECT_EQ(second->pos(), QPoint(2 + first->width() + 5, 2));
  EXPECT_TRUE(first->Selected());
  EXPECT_FALSE(first->Transparent());
  EXPECT_TRUE(second->Transparent());
  EXPECT_TRUE(Page(0)->isVisible());
  EXPECT_FALSE(Page(1)->isVisible());
  EXPECT_EQ(Page(0)->geometry(), QRect(0, 75, 604, 391));
  EXPECT_EQ(window->CurrentPoolIndex(), 0);
  // Listening: start disabled, stop enabled.
  EXPECT_TRUE(WaitUntil([this] { return !Button("stnqd")->isEnabled(); }));
  EXPECT_TRUE(Button("stntz")->isEnabled());
  // Row 2 is the first product row; its code cell fills once the first load is done.
  EXPECT_TRUE(WaitUntil([this] { return !Code(2).isEmpty(); }));

  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_TRUE(second->Selected());
  EXPECT_FALSE(second->Transparent());
  EXPECT_FALSE(first->Selected());
  EXPECT_TRUE(first->Transparent());
  EXPECT_TRUE(Page(1)->isVisible());
  EXPECT_FALSE(Page(0)->isVisible());
  EXPECT_EQ(window->CurrentPoolIndex(), 1);
  auto* otherGrid = Page(1)->findChild<QTableWidget*>(QStringLiteral("LinkGrid"));
  // The second pool's grid is a separate widget and fills on its own.
  EXPECT_TRUE(WaitUntil([&] { return CellText(*otherGrid, 2, kLinkCodeColumn) == "6000"; }));
}

TEST_F(MainWindowTest, WorkstationsAppearWithCodesAndCaptions) {
  Start();
  auto* send = Page(0)->findChild<QPushButton*>(QStringLiteral("btnSendMsg"));
  ASSERT_TRUE(WaitUntil([this] { return Code(2) == "6000"; }));
  EXPECT_FALSE(send->isEnabled());

  // A and C take QD seats while B only requests; the wait is for the product caption to end in
  // "(1+2)".
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto b = Station("127.0.0.3", "PC-B", "QD");
  auto c = Station("127.0.0.4", "PC-C", "QD", "QD");
  ASSERT_TRUE(WaitUntil([this] { return Name(2).endsWith(QStringLiteral("(1+2)")); }))
      << Name(2).toStdString();
  struct Row {
    int row;
    const char* name;
    const char* code;
    int checkColumn;
  };
  // Expected rows: the product row 2, then B's, A's and C's rows, then QS's product row 6;
  // checkColumn is the column that holds the tick and 9 - checkColumn the one that must stay
  // empty, so 4 pairs with 5 and 5 with 4.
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
    // A zero checkColumn marks a product row, for which only the code is compared.
    if (expected.checkColumn) {
      EXPECT_EQ(Name(expected.row), QLatin1String(expected.name));
      EXPECT_EQ(CellText(*grid, expected.row, expected.checkColumn), QStringLiteral("√"));
      EXPECT_EQ(CellText(*grid, expected.row, 9 - expected.checkColumn), QString());
    }
  }
  EXPECT_EQ(CellText(*grid, 4, 2), QStringLiteral("127.0.0.2"));
  EXPECT_EQ(CellText(*grid, 4, 3), QStringLiteral("MAC-PC-A"));
  // QS has no workstation, so its caption ends in "(0)".
  EXPECT_TRUE(Name(6).endsWith(QStringLiteral("(0)")));
  // The button was off with no workstations at the start of the test and is on now.
  EXPECT_TRUE(send->isEnabled());
}

TEST_F(MainWindowTest, CollapsedProductStaysCollapsedAcrossReloads) {
  Start();
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto b = Station("127.0.0.3", "PC-B", "QD");
  ASSERT_TRUE(WaitUntil([this] { return Name(2).endsWith(QStringLiteral("(1+1)")); }));
  // Clicks 7,8 pixels into the first cell of the product row, where its collapse box lies; the
  // code cell then reads 5000.
  const QRect box = grid->visualRect(grid->model()->index(2, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box.topLeft() + QPoint(7, 8));
  ASSERT_EQ(Code(2), QStringLiteral("5000"));

  auto c = Station("127.0.0.4", "PC-C", "QS");  // a reload that leaves QD's rows in place
  ASSERT_TRUE(WaitUntil([this] { return Name(5).endsWith(QStringLiteral("(1+0)")); }));
  EXPECT_EQ(Code(2), QStringLiteral("5000"));
  // Collapsed rows keep their place at height zero, so A's and B's rows stay at 3 and 4 while QS's
  // row 5 keeps its height.
  EXPECT_EQ(grid->rowHeight(3), 0);
  EXPECT_EQ(grid->rowHeight(4), 0);
  EXPECT_GT(grid->rowHeight(5), 0);
}

TEST_F(MainWindowTest, SendReachesTheWorkstations) {
  Start();
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto* send = Page(0)->findChild<QPushButton*>(QStringLiteral("btnSendMsg"));
  ASSERT_TRUE(WaitUntil([&] { return send->isEnabled(); }));
  auto b = Station("127.0.0.3", "PC-B", "QD", "QD");
  auto* edit = Page(0)->findChild<QLineEdit*>(QStringLiteral("Edit1"));
  // The spaces around the text are dropped: each station receives "3text".
  edit->setText(QStringLiteral(" text "));
  QTest::keyClick(edit, Qt::Key_Return);  // returns once the service has written the hint
  EXPECT_EQ(a->Receive(5000), std::optional<std::string>("3text"));
  EXPECT_EQ(b->Receive(5000), std::optional<std::string>("3text"));
  EXPECT_EQ(Page(0)->findChild<QLabel*>(QStringLiteral("lbHintResult"))->text(),
            QStringLiteral("已送达2台计算机（UDP 0台，TCP 2台）"));
}

TEST_F(MainWindowTest, StartAfterStopListensOnTheConfiguredAddressAgain) {
  Start();
  // Waits for listening first, so the stop button is enabled when it is clicked.
  ASSERT_TRUE(WaitUntil([this] { return !Button("stnqd")->isEnabled(); }));  // listening
  Button("stntz")->click();
  ASSERT_TRUE(WaitUntil([this] { return !Button("stntz")->isEnabled(); }));
  // While stopped, a connection attempt to the port gives no station.
  EXPECT_EQ(DemoWorkstation::Connect("127.0.0.2", "127.0.0.1", port), nullptr);
  Button("stnqd")->click();
  ASSERT_TRUE(WaitUntil([this] { return Button("stntz")->isEnabled(); }));
  // The configured bind address is 127.0.0.1: a workstation using it is served again.
  auto station = DemoWorkstation::Connect("127.0.0.2", "127.0.0.1", port);
  ASSERT_NE(station, nullptr);
  EXPECT_EQ(station->Ask(wire::kVersionCommand), std::optional<std::string>(wire::kVersionReply));
}

TEST_F(MainWindowTest, StatusLineAndTrayTipSayWhereItListensThePoolItsSeatsAndLastScan) {
  Start();
  auto* status = window->findChild<QLabel*>(QStringLiteral("lbStatus"));
  const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
  // The line must begin with the listen address and port and also name the bound UDP port.
  ASSERT_TRUE(WaitUntil([&] { return status->text().startsWith(QStringLiteral("监听 ") + where); }))
      << status->text().toStdString();
  EXPECT_TRUE(status->text().contains(QStringLiteral("尚未刷新")));
  EXPECT_TRUE(status->text().contains(QStringLiteral("UDP %1").arg(window->Host().BoundUdpPort())));
  // Kept to prove below that the line does not move when its text changes.
  const QRect place = status->geometry();

  // The pool shown by its caption, its seats against its node count (P01: QD 20 + QS 5) and
  // the server's (P02: SA 30). A seat elsewhere counts in the total, not in the pool shown. The
  // line is shortened to fit its place; its tooltip and the tray's tip have it whole.
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto b = Station("127.0.0.3", "PC-B", "QD");  // requesting only: no seat
  // The total of 55 is P01's 25 plus P02's 30; A's single seat appears as 1/25 on P01, 0/30 on P02
  // and 1/55 in both totals.
  const struct {
    int pool;
    const char* seats;
  } shown[] = {{.pool = 0, .seats = " 已连接 1/25，全部 1/55"},
               {.pool = 1, .seats = " 已连接 0/30，全部 1/55"}};
  for (const auto& c : shown) {
    SCOPED_TRACE(c.pool);
    Panel(c.pool)->Click();
    const QString whole = Panel(c.pool)->Caption() + QString::fromUtf8(c.seats);
    EXPECT_TRUE(WaitUntil([&] { return status->toolTip().contains(whole); }))
        << status->toolTip().toStdString();
    EXPECT_TRUE(status->text().contains(QString::fromUtf8(c.seats)))
        << status->text().toStdString();
    // The displayed text must fit the label's width in pixels, which is what the shortening
    // ensures.
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
    // The tray tip carries the whole line on a line of its own, between newlines.
    EXPECT_TRUE(window->findChild<TrayIcon*>()->ToolTip().contains(QLatin1Char('\n') + whole +
                                                                   QLatin1Char('\n')));
  }
  Panel(0)->Click();
  // Refreshing changes the scan part of the line; stopping then changes its beginning.
  Button("stnsx")->click();
  EXPECT_TRUE(WaitUntil([&] { return status->text().contains(QStringLiteral("上次刷新 ")); }));
  Button("stntz")->click();
  EXPECT_TRUE(WaitUntil([&] { return status->text().startsWith(QStringLiteral("未监听 ")); }));
  EXPECT_EQ(status->geometry(), place);  // the line keeps its place and the window its size
  EXPECT_EQ(window->size(), QSize(604, 466));
  const QString tip = window->findChild<TrayIcon*>()->ToolTip();
  EXPECT_TRUE(tip.startsWith(QStringLiteral("Tallyra专家网络管理服务器\n未监听 ") + where))
      << tip.toStdString();
}

// A long caption is shortened on the line, which keeps its place; the tooltip has it whole.
TEST_F(MainWindowTest, StatusLineShortensALongPoolCaption) {
  const QString caption = QStringLiteral("分公司清单计价与审计结算培训机房专用网络服务");
  // The caption is converted to GBK before it is stored in the config.
  ConfigStore(home.Path())
      .WriteServerParameter("0", std::to_string(port), 10000, "127.0.0.1", "P01",
                            Utf8ToGbk(caption.toStdString()));
  Start();
  auto* status = window->findChild<QLabel*>(QStringLiteral("lbStatus"));
  ASSERT_TRUE(WaitUntil([&] { return status->toolTip().contains(caption); }))
      << status->toolTip().toStdString();
  // Too long for the label, the caption is cut and followed by an ellipsis before the seat counts.
  EXPECT_FALSE(status->text().contains(caption));
  EXPECT_TRUE(status->text().contains(QStringLiteral("… 已连接 0/25，全部 0/55")))
      << status->text().toStdString();
  EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
}

// The toolbar and the pool list's "»" are reached with Tab, say what they do and answer their
// shortcuts.
TEST_F(MainWindowTest, ToolbarButtonsTakeFocusHaveTooltipsAndShortcuts) {
  Start();
  window->activateWindow();  // shortcuts act in the active window
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const struct {
    const char* name;
    QKeySequence keys;
  } buttons[] = {{"stnqd", QKeySequence(Qt::ALT | Qt::Key_Q)},
                 {"stntz", QKeySequence(Qt::ALT | Qt::Key_T)},
                 {"stnsx", QKeySequence(Qt::Key_F5)},
                 {"stnsz", QKeySequence(Qt::ALT | Qt::Key_S)},
                 {"stntc", QKeySequence(Qt::ALT | Qt::Key_X)}};
  for (const auto& button : buttons) {
    SCOPED_TRACE(button.name);
    // TabFocus is one bit of the focus policy, so a button with StrongFocus also passes.
    EXPECT_TRUE(Button(button.name)->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(Button(button.name)->shortcut(), button.keys);
    // Each tooltip must name its shortcut in the platform's native text.
    EXPECT_TRUE(
        Button(button.name)->toolTip().contains(button.keys.toString(QKeySequence::NativeText)))
        << Button(button.name)->toolTip().toStdString();
  }
  auto* more = window->findChild<QWidget*>(QStringLiteral("PoolMore"));
  EXPECT_TRUE(more->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(more->toolTip().isEmpty());

  // Tab walks along the toolbar (the start button is disabled while it listens).
  ASSERT_TRUE(WaitUntil([this] { return Button("stntz")->isEnabled(); }));
  // Focus starts on the stop button because the start button cannot take focus while disabled; Tab
  // then moves to the refresh button.
  Button("stntz")->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(Button("stntz")->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Button("stnsx"));

  // The shortcuts: stop, start, refresh.
  QTest::keyClick(window.get(), Qt::Key_T, Qt::AltModifier);
  // Alt+T stops listening, so the start button enables; Alt+Q then starts again.
  EXPECT_TRUE(WaitUntil([this] { return Button("stnqd")->isEnabled(); }));
  QTest::keyClick(window.get(), Qt::Key_Q, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([this] { return Button("stntz")->isEnabled(); }));
  auto* status = window->findChild<QLabel*>(QStringLiteral("lbStatus"));
  // The F5 check below needs the line still to show its text from before any scan.
  ASSERT_TRUE(status->text().contains(QStringLiteral("尚未刷新")));
  QTest::keyClick(window.get(), Qt::Key_F5);
  EXPECT_TRUE(WaitUntil([&] { return status->text().contains(QStringLiteral("上次刷新 ")); }));
}

// An alert shows in the status line, in Chinese, and is kept for the tray's balloon.
TEST_F(MainWindowTest, AnAlertShowsInTheStatusLine) {
  // An extra Alerts section with Percent 5 is written before Start so the service reads it on
  // load.
  std::vector<IniSection> sections = LoopbackServerSections(0, port, 600000);
  sections.push_back({.name = "Alerts", .keys = {{"Percent", "5"}}});
  home.WriteConfig(IniText(sections, "\n"));
  Start();
  auto* status = window->findChild<QLabel*>(QStringLiteral("lbStatus"));
  EXPECT_FALSE(status->text().contains(QStringLiteral("告警")));
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");  // 1 of 20: 5 %
  const QString alert = QStringLiteral("服务器 P01 的产品 QD 已用 1/20 个节点，接近满员");
  EXPECT_TRUE(WaitUntil([&] {
    return status->text().endsWith(QStringLiteral("告警 1 项：") + alert);
  })) << status->text().toStdString();
  EXPECT_EQ(window->findChild<TrayIcon*>()->LastAlert(), alert);
}

TEST_F(MainWindowTest, SixPoolsCanAllBeReachedByMouseMenuAndKeyboard) {
  const char* const captions[] = {"造价网络服务", "审计结算", "分公司清单计价",
                                  "安装工程",     "市政园林", "培训机房"};
  // Six pools P01 to P06, each with five QD nodes and a caption of its own, make the strip wider
  // than the window.
  std::string pools = R"({ "pools": [)";
  for (int i = 1; i <= 6; ++i) {
    const std::string id = "P0" + std::to_string(i);
    ConfigStore(home.Path())
        .WriteServerParameter("0", std::to_string(port), 10000, "127.0.0.1", id,
                              Utf8ToGbk(captions[i - 1]));
    // The comma goes before every pool but the first, keeping the JSON list valid.
    pools += (i > 1 ? "," : "") + std::string(R"({ "id": ")") + id +
             R"(", "serial": "S", "fixed": [ { "kind": "QD", "nodes": 5 } ] })";
  }
  home.WritePools(pools + "] }");
  Start();
  auto* strip = window->findChild<PoolStrip*>();
  ASSERT_TRUE(strip->Overflows());
  EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("PoolMore"))->isVisible());
  // A panel counts as shown whole when it lies within the window's 604-pixel width less 22 pixels
  // at the right.
  const auto shownWhole = [this](int index) {
    const QRect place(Panel(index)->mapTo(window.get(), QPoint()), Panel(index)->size());
    return place.left() >= 0 && place.right() < 604 - 22;
  };
  EXPECT_TRUE(shownWhole(0));
  EXPECT_FALSE(shownWhole(5));
  window->activateWindow();  // shortcuts act in the active window
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  struct Step {
    const char* what;
    std::function<void()> act;
    int index;
  };
  // Steps run in order, each from where the last left: the list action picks index 5, Ctrl+Tab
  // wraps from 5 to 0, Ctrl+Shift+Tab goes back to 5 and Ctrl+PgUp to 4.
  const Step steps[] = {
      {"list", [this] { window->findChild<QAction*>(QStringLiteral("PoolAction_5"))->trigger(); },
       5},
      {"Ctrl+Tab wraps",
       [this] { QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier); }, 0},
      {"Ctrl+Shift+Tab",
       [this] {
         QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
       },
       5},
      {"Ctrl+PgUp", [this] { QTest::keyClick(window.get(), Qt::Key_PageUp, Qt::ControlModifier); },
       4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(window->CurrentPoolIndex(), step.index);
    EXPECT_TRUE(Panel(step.index)->Selected());
    EXPECT_TRUE(Page(step.index)->isVisible());
    // Selecting a pool scrolls the strip so the chosen panel is shown whole.
    EXPECT_TRUE(shownWhole(step.index));
    EXPECT_TRUE(
        window->findChild<QAction*>(QStringLiteral("PoolAction_%1").arg(step.index))->isChecked());
  }
  // The panels keep their places in the row: 5 pixels apart.
  EXPECT_EQ(Panel(1)->x(), Panel(0)->x() + Panel(0)->width() + 5);
}

TEST_F(MainWindowTest, RefreshButtonWaitsForTheEndOfTheScan) {
  Start();
  QAbstractButton* refresh = Button("stnsx");
  refresh->click();
  // The button is off as soon as the click returns and on again when the scan ends.
  EXPECT_FALSE(refresh->isEnabled());
  EXPECT_TRUE(WaitUntil([&] { return refresh->isEnabled(); }));
}

TEST_F(MainWindowTest, ListenerFailureIsReportedAndNoPanelsAreBuilt) {
  // Another program holds the TCP port.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // bind must succeed for the test to hold; listen then keeps the port taken while the window
  // starts.
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  // The catcher is made before the window so the failure box is answered as soon as it shows.
  BoxCatcher boxes;
  // Built by hand rather than with Start, which would wait for a panel that never comes.
  auto host = std::make_unique<ServiceHost>(ServiceOptions{home.Path(), std::nullopt});
  ASSERT_TRUE(host->Load().ok());
  window = std::make_unique<MainWindow>(std::move(host), home.Path());
  window->show();
  EXPECT_TRUE(WaitUntil([&] { return !boxes.Texts().isEmpty(); }));
  EXPECT_EQ(boxes.Texts().value(0), QStringLiteral("Tcp端口冲突,请重置TCP端口"));
  EXPECT_EQ(Panel(0), nullptr);
  // The window says why it is empty, where the pages would be.
  auto* reason = window->findChild<QLabel*>(QStringLiteral("lbStartError"));
  ASSERT_NE(reason, nullptr);
  EXPECT_TRUE(reason->isVisible());
  EXPECT_TRUE(reason->text().contains(QStringLiteral("Tcp端口冲突,请重置TCP端口")));
  EXPECT_TRUE(reason->text().contains(QStringLiteral("TCP端口 %1（地址 127.0.0.1）").arg(port)));
  // No pool is selected: the settings dialog says it edits only the server parameters.
  QString title;
  // The zero-delay timer runs inside the modal dialog's own event loop, reads its title and closes
  // it so click() returns.
  QTimer::singleShot(0, [&] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      title = dialog->windowTitle();
      dialog->close();
    }
  });
  Button("stnsz")->click();
  EXPECT_EQ(title, QStringLiteral("系统设置 - 仅服务器参数（未选择服务）"));
  ::close(blocker);
}

// Three steps on one window: No keeps PC-C, then Yes frees PC-A and then PC-B, with the product
// caption checked after each answer.
TEST_F(MainWindowTest, DisconnectFreesTheSeatOnlyAfterYes) {
  Start();
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  auto b = Station("127.0.0.3", "PC-B", "QD");
  auto c = Station("127.0.0.4", "PC-C", "QD", "QD");
  ASSERT_TRUE(WaitUntil([this] { return Name(2).endsWith(QStringLiteral("(1+2)")); }));
  const QString product = ProductOf(2);
  ASSERT_FALSE(product.isEmpty());
  struct Step {
    const char* name;
    const char* ip;
    QMessageBox::StandardButton answer;
    const char* captionAfter;  // of the product row, once the service has answered
  };
  const Step steps[] = {
      {.name = "PC-C", .ip = "127.0.0.4", .answer = QMessageBox::No, .captionAfter = "(1+2)"},
      {.name = "PC-A", .ip = "127.0.0.2", .answer = QMessageBox::Yes, .captionAfter = "(1+1)"},
      {.name = "PC-B", .ip = "127.0.0.3", .answer = QMessageBox::Yes, .captionAfter = "(1)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.name) + (step.answer == QMessageBox::Yes ? " yes" : " no"));
    // A new catcher per step answers with that step's button; the box text names host, IP and
    // product.
    BoxCatcher boxes(step.answer);
    Disconnect(step.name);
    EXPECT_EQ(boxes.Texts(),
              QStringList{QStringLiteral("确定要断开计算机 %1（%2）与“%3”的连接吗？")
                              .arg(QLatin1String(step.name), QLatin1String(step.ip), product)});
    EXPECT_TRUE(WaitUntil([&] { return Name(2).endsWith(QLatin1String(step.captionAfter)); }))
        << Name(2).toStdString();
    // The row must be gone exactly when the answer was Yes.
    EXPECT_EQ(RowOf(step.name) >= 0, step.answer == QMessageBox::No);
  }
  // PC-A's connection was ended by the server; PC-C's, kept by "否", still answers.
  EXPECT_EQ(a->Ask(wire::kVersionCommand, 2000), std::nullopt);
  EXPECT_EQ(c->Ask(wire::kVersionCommand), std::optional<std::string>(wire::kVersionReply));
  // With A and B gone, C's row moves up to row 3.
  EXPECT_EQ(RowOf("PC-C"), 3);
}

TEST_F(MainWindowTest, DisconnectOfAWorkstationThatLeftMeanwhileSaysSo) {
  Start();
  auto a = Station("127.0.0.2", "PC-A", "QD", "QD");
  // Waits until A's row is at 3 so the context event below aims at it.
  ASSERT_TRUE(WaitUntil([this] { return RowOf("PC-A") == 3; }));
  const QString product = ProductOf(2);
  const QPoint at = grid->visualRect(grid->model()->index(3, 1)).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
  QApplication::sendEvent(grid->viewport(), &event);
  Json released;
  // The seat is freed through the host directly while the menu is open, so the action then runs on
  // a row whose workstation is already gone.
  ASSERT_TRUE(window->Host()
                  .ReleaseSeat("P01", "QD", "PC-A", Actor::Web("127.0.0.1"), released)
                  .ok());  // e.g. the web page
  BoxCatcher boxes(QMessageBox::Yes);
  Page(0)->findChild<QMenu*>(QStringLiteral("pm"))->hide();
  Page(0)->findChild<QAction*>(QStringLiteral("pmiRelease"))->trigger();
  // Two boxes in order: the confirmation, then the notice that the workstation is no longer in the
  // list.
  EXPECT_EQ(boxes.Texts(),
            (QStringList{
                QStringLiteral("确定要断开计算机 PC-A（127.0.0.2）与“%1”的连接吗？").arg(product),
                QStringLiteral("计算机 PC-A（127.0.0.2）已不在“%1”的连接列表中。").arg(product)}));
}

TEST_F(MainWindowTest, WebPageRunsWithTheWindowOnlyWithAPassword) {
  struct Case {
    const char* what;
    bool password;
    WebState state;
  };
  const Case cases[] = {
      {.what = "no password", .password = false, .state = WebState::kNoPassword},
      {.what = "password", .password = true, .state = WebState::kRunning},
  };
  // The base config is read once, so each case appends its own WebAdmin section to the same text
  // instead of stacking them.
  const std::string serverCfg = home.ReadConfig();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int webPort = FreeLoopbackTcpPort();
    home.WriteConfig(
        serverCfg +
        IniText({{.name = "WebAdmin", .keys = {{"Port", std::to_string(webPort)}}}}, "\n"));
    if (c.password) {
      ASSERT_TRUE(WriteWebPassword(home.Path(), "web-secret").ok());
    }
    Start();
    ASSERT_NE(window->Web(), nullptr);
    EXPECT_EQ(window->Web()->State().state, c.state) << window->Web()->State().message;
    const std::string url = "http://127.0.0.1:" + std::to_string(webPort) + "/";
    const QString tip = window->findChild<TrayIcon*>()->ToolTip();
    EXPECT_EQ(tip.contains(QStringLiteral("网页管理 ") + QString::fromStdString(url)), c.password)
        << tip.toStdString();
    // The demo client's connection only tests whether the web port accepts TCP.
    EXPECT_EQ(DemoWorkstation::Connect("127.0.0.1", "127.0.0.1", webPort) != nullptr, c.password);
    EXPECT_EQ(window->Host().StatusValue()["web"]["state"], std::string(WebStateName(c.state)));
    // Resetting the window must close the web port, which the failed connection after it shows.
    window.reset();  // the web page stops with the window
    EXPECT_EQ(DemoWorkstation::Connect("127.0.0.1", "127.0.0.1", webPort), nullptr);
  }
}

TEST_F(MainWindowTest, CloseBoxKeepsTheProgramRunning) {
  Start();
  window->close();
  // Waits for either outcome so the check below tells which of them happened.
  ASSERT_TRUE(WaitUntil([this] { return window->isMinimized() || !window->isVisible(); }));
  // Without a notification area the window is minimized, not hidden.
  EXPECT_TRUE(window->isMinimized());
  // The panels still exist, so the service kept running.
  EXPECT_NE(Panel(0), nullptr);
}

TEST_F(MainWindowTest, SettingsButtonOpensTheDialogForTheSelectedPool) {
  // Gives P02 the caption "second", so the dialog title and caption field can be checked against
  // it.
  ConfigStore(home.Path())
      .WriteServerParameter("0", std::to_string(port), 10, "127.0.0.1", "P02", "second");
  Start();
  QTest::mouseClick(Panel(1), Qt::LeftButton);
  QString title;
  QString caption;
  QTimer::singleShot(0, [&] {  // the dialog is modal: look at it, then close it
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    title = dialog->windowTitle();
    caption = dialog->findChild<QLineEdit*>(QStringLiteral("edServerCaption"))->text();
    dialog->close();
  });
  Button("stnsz")->click();
  EXPECT_EQ(title, QStringLiteral("系统设置 - second（P02）"));
  EXPECT_EQ(caption, QStringLiteral("second"));
}

TEST_F(MainWindowTest, ExitAnsweredNoChangesNothing) {
  Start();
  BoxCatcher boxes(QMessageBox::No);
  // The exit button asks first; answered with No, the window stays open.
  Button("stntc")->click();
  EXPECT_EQ(boxes.Texts(),
            QStringList{QStringLiteral(
                "关闭该管理器后，所有Tallyra专家网络用户将不能正常工作,确定关闭吗？")});
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace kv
