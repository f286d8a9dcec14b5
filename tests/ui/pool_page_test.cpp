// The pool page rendered from hand-made views: the connection list's rows and codes, the tree's
// expander, the send strip, the context menu's copy and disconnect items and the application
// list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "core/TextCodec.h"
#include "ui/AppListRows.h"
#include "ui/LinkGridLoader.h"
#include "ui/PoolPage.h"
#include "ui/UiTestSupport.h"

namespace kv {
namespace {

// Aggregate-initialises a ClientRow in field order host, IP, MAC. The third value is what the copy
// test later expects on the clipboard, for example AA-02 for PC-2.
ClientRow Client(const char* host, const char* ip, const char* mac) { return {host, ip, mac}; }

// The name is derived as code plus "-name", so "SA" gets "SA-name". The disconnect question for SA
// quotes exactly that name. The caption is kept apart and is what column 1 of the list shows, for
// example "QD-name(1+2)".
ProductView Product(const char* code, const char* caption, std::vector<ClientRow> requesting,
                    std::vector<ClientRow> connected) {
  ProductView product;
  product.code = code;
  product.name = std::string(code) + "-name";
  product.caption = caption;
  product.requesting = std::move(requesting);
  product.connected = std::move(connected);
  return product;
}

// QD: one requesting and two connected; QS: none; SA: one connected.
std::shared_ptr<const PoolView> BusyPool() {
  auto pool = std::make_shared<PoolView>();
  pool->index = 0;
  pool->id = "P01";
  // After the two heading rows the listing runs from row 2: QD on 2, its requesting PC-1 on 3, its
  // connected PC-2 and PC-3 on 4 and 5, QS on 6, SA on 7 and PC-4 on 8. The row tables in the
  // tests below rely on this order.
  pool->products = {
      Product("QD", "QD-name(1+2)", {Client("PC-1", "127.0.0.2", "AA-01")},
              {Client("PC-2", "127.0.0.3", "AA-02"), Client("PC-3", "127.0.0.4", "AA-03")}),
      Product("QS", "QS-name(0)", {}, {}),
      Product("SA", "SA-name(1)", {}, {Client("PC-4", "127.0.0.5", "AA-04")}),
  };
  // QD's name and mode are given as GBK bytes. The disconnect questions show them decoded and
  // joined as "清单计价标准版", so the page reads both fields and puts the mode after the name.
  pool->products[0].name = Utf8ToGbk("清单计价");
  pool->products[0].mode = Utf8ToGbk("标准版");
  return pool;
}

class PoolPageTest : public ::testing::Test {
 protected:
  // Every page in these tests has index 0, pool id "P01" and no parent. The grid and the send
  // button are then looked up by object name, so a renamed child leaves these pointers null and
  // the tests fail on them.
  PoolPageTest() : page(0, "P01", nullptr) {
    page.resize(604, 391);
    page.InitGrid();
    page.show();
    grid = page.findChild<QTableWidget*>(QStringLiteral("LinkGrid"));
    send = page.findChild<QPushButton*>(QStringLiteral("btnSendMsg"));
  }

  // The code column is compared as text, for example "8000" on a product row with clients. The
  // expander tests watch it change.
  QString Code(int row) const { return CellText(*grid, row, kLinkCodeColumn); }

  // Opens the connection list's context menu on `row` as a right click does.
  QAction* MenuOn(int row) {
    page.findChild<QMenu*>(QStringLiteral("pm"))->hide();  // one left open by a previous step
    // The point is the centre of the row's column-1 cell. The right click first makes that row
    // current; the context-menu event then carries the same point, mapped to global coordinates,
    // as the menu's position.
    const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    // The release item is fetched from the page by object name. The caller checks its text and
    // enabled state itself.
    return page.findChild<QAction*>(QStringLiteral("pmiRelease"));
  }
  // Chooses the item, as a click in the menu does: the menu closes, then the item acts.
  void Choose(QAction* action) {
    page.findChild<QMenu*>(QStringLiteral("pm"))->hide();
    action->trigger();
  }

  void ClickExpander(int row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    // The click lands 7 pixels right of and 8 pixels below the top-left corner of column 0. A
    // click 15 pixels in changes nothing (see the next-but-one test), so only this corner box
    // toggles the product.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(3 + 4, 8));
  }

  PoolPage page;
  QTableWidget* grid = nullptr;
  QPushButton* send = nullptr;
};

TEST_F(PoolPageTest, ConnectionListRowsAndCodes) {
  page.SetView(BusyPool());
  struct Row {
    int row;
    const char* name;
    const char* requesting;
    const char* connected;
    const char* code;
  };
  // Product rows leave both status columns empty. A requesting client shows √ in column 4 and a
  // connected one in column 5. The last client under a product shows code 3000 (PC-3, PC-4) and
  // the other clients 4000. A product with clients shows 8000, and QS, which has none, shows 6000.
  const Row rows[] = {
      {.row = 2, .name = "QD-name(1+2)", .requesting = "", .connected = "", .code = "8000"},
      {.row = 3, .name = "PC-1", .requesting = "√", .connected = "", .code = "4000"},
      {.row = 4, .name = "PC-2", .requesting = "", .connected = "√", .code = "4000"},
      {.row = 5, .name = "PC-3", .requesting = "", .connected = "√", .code = "3000"},
      {.row = 6, .name = "QS-name(0)", .requesting = "", .connected = "", .code = "6000"},
      {.row = 7, .name = "SA-name(1)", .requesting = "", .connected = "", .code = "8000"},
      {.row = 8, .name = "PC-4", .requesting = "", .connected = "√", .code = "3000"},
  };
  for (const Row& expected : rows) {
    SCOPED_TRACE(expected.row);
    EXPECT_EQ(CellText(*grid, expected.row, 1), QString::fromUtf8(expected.name));
    EXPECT_EQ(CellText(*grid, expected.row, 4), QString::fromUtf8(expected.requesting));
    EXPECT_EQ(CellText(*grid, expected.row, 5), QString::fromUtf8(expected.connected));
    EXPECT_EQ(Code(expected.row), QString::fromUtf8(expected.code));
  }
  // Rows 0 and 1 form a two-row heading. Column 1 spans both rows and column 4 spans columns 4 and
  // 5, with row 1 naming column 5 on its own.
  EXPECT_EQ(CellText(*grid, 0, 1), QStringLiteral("计算机名称"));
  EXPECT_EQ(CellText(*grid, 0, 4), QStringLiteral("连接状态"));
  EXPECT_EQ(grid->columnSpan(0, 4), 2);
  EXPECT_EQ(grid->rowSpan(0, 1), 2);
  EXPECT_EQ(CellText(*grid, 1, 5), QStringLiteral("已连接"));
  // Column 3 holds the MAC address: PC-1's "AA-01" on row 3.
  EXPECT_EQ(CellText(*grid, 3, 3), QStringLiteral("AA-01"));
  EXPECT_TRUE(IsProductRow(*grid, 2));
  EXPECT_FALSE(IsProductRow(*grid, 3));
  EXPECT_TRUE(send->isEnabled());
}

TEST_F(PoolPageTest, AWorkstationsNoteIsTheTooltipOfItsRow) {
  auto noted = std::make_shared<PoolView>(*BusyPool());
  // products[0].connected[0] is PC-2, which the listing puts on row 4. Its neighbour PC-3 on row 5
  // has no note, so it must get no tooltip.
  noted->products[0].connected[0].noteUtf8 = "张伟，造价部";
  page.SetView(noted);
  for (int column = 1; column <= 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(grid->item(4, column)->toolTip(), QStringLiteral("备注：张伟，造价部"));  // PC-2
    EXPECT_EQ(grid->item(5, column)->toolTip(), QString());                             // PC-3
  }
  // The next listing puts a product row where PC-2 was: the note goes with the workstation.
  auto shifted = std::make_shared<PoolView>();
  // Three products without clients fill rows 2 to 4, so QU lands on row 4 where PC-2 was. Its
  // empty tooltip shows that tooltips are rebuilt with each listing and do not stay on the cell.
  shifted->products = {Product("QS", "QS-name(0)", {}, {}), Product("QT", "QT-name(0)", {}, {}),
                       Product("QU", "QU-name(0)", {}, {})};
  page.SetView(shifted);
  ASSERT_EQ(CellText(*grid, 4, 1), QStringLiteral("QU-name(0)"));
  EXPECT_EQ(grid->item(4, 1)->toolTip(), QString());
}

TEST_F(PoolPageTest, SendButtonFollowsTheClients) {
  auto idle = std::make_shared<PoolView>();
  idle->id = "P01";
  // The only product has no requesting or connected client, so the button must be disabled.
  idle->products = {Product("QS", "QS(0)", {}, {})};
  page.SetView(idle);
  EXPECT_FALSE(send->isEnabled());
  page.SetView(BusyPool());
  EXPECT_TRUE(send->isEnabled());
  // A default PoolView has no products. Row 2 is then empty, and the button is disabled again
  // after BusyPool had enabled it.
  page.SetView(std::make_shared<PoolView>());  // a pool without products: header only
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(CellText(*grid, 2, 1), QString());
}

TEST_F(PoolPageTest, ExpanderCollapsesAndSurvivesReload) {
  page.SetView(BusyPool());
  // Collapsing QD changes its code from 8000 to 5000 and gives its three client rows 3 to 5 a
  // height of 0.
  ClickExpander(2);
  EXPECT_EQ(Code(2), QStringLiteral("5000"));
  for (int row : {3, 4, 5}) EXPECT_EQ(grid->rowHeight(row), 0) << row;
  EXPECT_GT(grid->rowHeight(6), 0);  // the next product stops the collapse

  // The second view puts every row in the same place as the first, and the collapse survives it.
  page.SetView(BusyPool());  // a reload with the rows in the same places
  EXPECT_EQ(Code(2), QStringLiteral("5000"));
  EXPECT_EQ(grid->rowHeight(4), 0);

  // A second click on the same box expands QD again: the code returns to 8000 and rows 3 to 5 get
  // their height back.
  ClickExpander(2);
  EXPECT_EQ(Code(2), QStringLiteral("8000"));
  for (int row : {3, 4, 5}) EXPECT_GT(grid->rowHeight(row), 0) << row;
}

TEST_F(PoolPageTest, ExpanderActsOnlyInsideTheBoxOfAProductWithClients) {
  page.SetView(BusyPool());
  const QRect cell = grid->visualRect(grid->model()->index(2, 0));
  // 15 pixels from the left edge lies outside the expander box, so QD stays expanded at 8000.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(15, 8));
  EXPECT_EQ(Code(2), QStringLiteral("8000"));
  ClickExpander(6);  // QS has no clients
  EXPECT_EQ(Code(6), QStringLiteral("6000"));
  ClickExpander(3);  // a client row
  EXPECT_EQ(Code(3), QStringLiteral("4000"));
}

TEST_F(PoolPageTest, ProductRowNeverStaysHiddenAfterShift) {
  page.SetView(BusyPool());
  ClickExpander(2);  // rows 3 to 5 hidden
  // In this listing QS is on row 2, SA on row 3 and PC-4 on row 4. Both SA and PC-4 fall within
  // rows 3 to 5, which were hidden under QD.
  auto shorter = std::make_shared<PoolView>();
  shorter->id = "P01";
  shorter->products = {Product("QS", "QS(0)", {}, {}),
                       Product("SA", "SA(1)", {}, {Client("PC-4", "1", "AA-04")})};
  page.SetView(shorter);  // SA's product row now lies on a formerly hidden row
  EXPECT_EQ(CellText(*grid, 3, 1), QStringLiteral("SA(1)"));
  EXPECT_GT(grid->rowHeight(3), 0);
  EXPECT_EQ(Code(3), QStringLiteral("5000"));  // its client row is still collapsed
  EXPECT_EQ(grid->rowHeight(4), 0);
  EXPECT_GT(grid->rowHeight(5), 0);  // blank rows after the listing show again
}

TEST_F(PoolPageTest, SendAndEnterHandTheTrimmedTextWithThePoolIdAndSayHowManyGotItEachWay) {
  struct Sent {
    std::string poolId;
    std::string text;
  };
  std::vector<Sent> sent;
  // The handler's reply grows with the call count n: byDatagram n, byTcp n+1, reached n+2. The
  // first send therefore reads 3 reached, 1 by UDP and 2 by TCP, and the second reads 4, 2 and 3.
  page.SetServerHintHandler([&](const std::string& poolId, const std::string& text) {
    sent.push_back({poolId, text});
    const int n = static_cast<int>(sent.size());
    return std::optional<HintReach>({.byDatagram = n, .byTcp = n + 1, .reached = n + 2});
  });
  page.SetView(BusyPool());
  auto* edit = page.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  auto* result = page.findChild<QLabel*>(QStringLiteral("lbHintResult"));
  // The spaces around the text are trimmed before the text is handed over, and it is handed over
  // as GBK (see sent[0].text).
  edit->setText(QStringLiteral("  下班前请保存  "));
  send->click();
  EXPECT_EQ(result->text(), QStringLiteral("已送达3台计算机（UDP 1台，TCP 2台）"));
  edit->setText(QString());  // an empty text is sent too
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(result->text(), QStringLiteral("已送达4台计算机（UDP 2台，TCP 3台）"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].poolId, "P01");
  EXPECT_EQ(sent[0].text, Utf8ToGbk("下班前请保存"));
  EXPECT_EQ(sent[1].text, "");
  // After each send the field is emptied.
  EXPECT_TRUE(edit->text().isEmpty());

  // Nobody to send to: Enter does nothing, as the disabled button would.
  auto idle = std::make_shared<PoolView>();
  // This view has no pool id and no clients, so the button is disabled. Pressing Enter in the
  // field must not reach the handler either.
  idle->products = {Product("QS", "QS(0)", {}, {})};
  page.SetView(idle);
  edit->setText(QStringLiteral("x"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(PoolPageTest, HintFieldSaysWhoReceivesIt) {
  auto* edit = page.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  EXPECT_EQ(edit->placeholderText(), QStringLiteral("发给本服务申请中和所有已连入的计算机"));
  EXPECT_FALSE(edit->toolTip().isEmpty());
  EXPECT_FALSE(page.findChild<QLabel*>(QStringLiteral("lbHintResult"))->toolTip().isEmpty());
}

TEST_F(PoolPageTest, AHintTooLongOrWithControlCharactersIsNotSent) {
  int sent = 0;
  page.SetServerHintHandler([&](const std::string&, const std::string&) {
    ++sent;
    return std::optional<HintReach>({.byDatagram = 1, .byTcp = 1, .reached = 1});
  });
  page.SetView(BusyPool());
  auto* edit = page.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  // The field limits typing to 200 characters. Each case below lifts that limit before setting its
  // text.
  EXPECT_EQ(edit->maxLength(), 200);
  const struct {
    const char* name;
    QString text;
    const char* box;
  } cases[] = {
      {.name = "201 characters", .text = QString(201, QChar(0x5B57)), .box = "不能超过200个字符"},
      {.name = "a tab inside", .text = QStringLiteral("save\tnow"), .box = "控制字符"},
      {.name = "the field separator", .text = QStringLiteral("a\u0001P02"), .box = "控制字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::BoxCatcher boxes;
    // QLineEdit::setText cuts text down to maxLength, so the limit must be raised for the
    // 201-character case to reach the send check.
    edit->setMaxLength(32767);  // as a paste past the field's own limit would
    edit->setText(c.text);
    send->click();
    // Each refused case shows exactly one message box, and the text stays in the field.
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains(QString::fromUtf8(c.box)))
        << boxes.Texts()[0].toStdString();
    EXPECT_EQ(edit->text(), c.text);  // kept, to be put right
  }
  EXPECT_EQ(sent, 0);
  // Exactly 200 characters pass the check and reach the handler once.
  edit->setText(QString(200, QChar(0x5B57)));
  send->click();
  EXPECT_EQ(sent, 1);
}

TEST_F(PoolPageTest, HeadingStaysWhileFiftyWorkstationsScroll) {
  auto many = std::make_shared<PoolView>();
  std::vector<ClientRow> clients;
  for (int i = 0; i < 50; ++i) {
    clients.push_back(Client("PC", "127.0.0.2", "AA"));
  }
  many->products = {Product("QD", "QD(0+50)", {}, clients)};
  page.SetView(many);
  // The heading is a separate view named LinkGridHead, laid over the list. The list's own rows 0
  // and 1 are hidden.
  auto* head = page.findChild<QTableView*>(QStringLiteral("LinkGridHead"));
  ASSERT_NE(head, nullptr);
  // The heading is shown by the view above the list, not by the list's own rows.
  EXPECT_TRUE(grid->isRowHidden(0));
  EXPECT_TRUE(grid->isRowHidden(1));
  EXPECT_EQ(head->model()->index(0, 1).data().toString(), QStringLiteral("计算机名称"));
  EXPECT_EQ(head->rowSpan(0, 1), 2);
  EXPECT_EQ(head->columnSpan(0, 4), 2);
  // The head is two list rows tall, and its bottom edge lies at or above the top of the list.
  EXPECT_EQ(head->height(), 2 * kLinkRowHeight);
  EXPECT_LE(head->mapTo(&page, QPoint(0, head->height())).y(), grid->mapTo(&page, QPoint()).y());

  QApplication::processEvents();  // the list lays out its new rows
  // Scrolling the list to its end must leave the head's two rows at y 0 and kLinkRowHeight, so the
  // head does not scroll with the list.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  EXPECT_GT(grid->verticalScrollBar()->value(), 0);
  EXPECT_EQ(head->visualRect(head->model()->index(0, 1)).top(), 0);  // still in place
  EXPECT_EQ(head->visualRect(head->model()->index(1, 4)).top(), kLinkRowHeight);
  EXPECT_TRUE(head->isVisible());
}

TEST_F(PoolPageTest, TreeColumnIsAsNarrowAsLaidOut) {
  page.SetView(BusyPool());
  auto* head = page.findChild<QTableView*>(QStringLiteral("LinkGridHead"));
  for (int column = 0; column < kLinkCodeColumn; ++column) {
    SCOPED_TRACE(column);
    // Each column before the code column has the laid-out width in both the list and the head. The
    // head hides the code column altogether.
    EXPECT_EQ(grid->columnWidth(column), kLinkColumnWidths[column]);
    EXPECT_EQ(head->columnWidth(column), kLinkColumnWidths[column]);
  }
  EXPECT_TRUE(head->isColumnHidden(kLinkCodeColumn));
}

TEST_F(PoolPageTest, CopyPutsTheMacOfAClientRowOnTheClipboard) {
  page.SetView(BusyPool());
  QAction* copy = page.findChild<QAction*>(QStringLiteral("pmiCopy"));
  ASSERT_NE(copy, nullptr);
  // The clipboard is seeded so that the test can see that a product row leaves it untouched.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  grid->setCurrentCell(2, 1);  // a product row copies nothing
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  // The current cell is in column 2, not the MAC column. The copy still takes PC-2's MAC, so it
  // reads the row and not the cell.
  grid->setCurrentCell(4, 2);
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AA-02"));
}

struct Released {
  std::string poolId;
  std::string code;
  std::string ip;
  // The defaulted comparison lets whole vectors of releases be compared in the assertions.
  bool operator==(const Released&) const = default;
};

// The service side of a release: each one the page hands over is noted, and accepted.
void NoteReleases(PoolPage& page, std::vector<Released>& released) {
  // The handler records pool id, product code and IP for each release. It returns a default
  // Status, which the page takes as success.
  page.SetSeatReleaseHandler(
      [&released](const std::string& poolId, const std::string& code, const std::string& ip) {
        released.push_back({poolId, code, ip});
        return Status();
      });
}

TEST_F(PoolPageTest, DisconnectAsksNamingTheWorkstationAndProductThenHandsItOver) {
  std::vector<Released> released;
  NoteReleases(page, released);
  page.SetView(BusyPool());
  struct Case {
    const char* what;
    int row;
    QMessageBox::StandardButton answer;
    const char* question;  // null: the item is disabled on this row
    std::optional<Released> handed;
  };
  // Each question names the host, its IP, and the product's name and mode (or only the derived
  // name, for SA). Product rows 2 and 6 have the item disabled and ask nothing.
  const Case cases[] = {
      {.what = "requesting, yes",
       .row = 3,
       .answer = QMessageBox::Yes,
       .question = "确定要断开计算机 PC-1（127.0.0.2）与“清单计价标准版”的连接吗？",
       .handed = Released{"P01", "QD", "127.0.0.2"}},
      {.what = "connected, yes",
       .row = 5,
       .answer = QMessageBox::Yes,
       .question = "确定要断开计算机 PC-3（127.0.0.4）与“清单计价标准版”的连接吗？",
       .handed = Released{"P01", "QD", "127.0.0.4"}},
      {.what = "connected, no",
       .row = 4,
       .answer = QMessageBox::No,
       .question = "确定要断开计算机 PC-2（127.0.0.3）与“清单计价标准版”的连接吗？",
       .handed = std::nullopt},
      {.what = "another product",
       .row = 8,
       .answer = QMessageBox::Yes,
       .question = "确定要断开计算机 PC-4（127.0.0.5）与“SA-name”的连接吗？",
       .handed = Released{"P01", "SA", "127.0.0.5"}},
      {.what = "product row",
       .row = 2,
       .answer = QMessageBox::Yes,
       .question = nullptr,
       .handed = std::nullopt},
      {.what = "product without workstations",
       .row = 6,
       .answer = QMessageBox::Yes,
       .question = nullptr,
       .handed = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    released.clear();
    // The catcher answers every box with this case's button and records the texts. An answer of No
    // must hand nothing to the handler.
    test::BoxCatcher boxes(c.answer);
    QAction* disconnect = MenuOn(c.row);
    ASSERT_NE(disconnect, nullptr);
    EXPECT_EQ(disconnect->text(), QStringLiteral("断开连接"));
    // The item is enabled exactly on the client rows, which are the cases that have a question.
    EXPECT_EQ(disconnect->isEnabled(), c.question != nullptr);
    if (!c.question) continue;
    Choose(disconnect);
    EXPECT_EQ(boxes.Texts(), QStringList{QString::fromUtf8(c.question)});
    EXPECT_EQ(released, c.handed ? std::vector<Released>{*c.handed} : std::vector<Released>{});
  }
}

// Delete on the selected row asks as the context menu's item does; after a release nothing stays
// selected, so that the selection does not pass to the workstation that moves into the row.
TEST_F(PoolPageTest, DeleteOnASelectedWorkstationAsksThenFreesItsSeat) {
  std::vector<Released> released;
  NoteReleases(page, released);
  page.SetView(BusyPool());
  struct Case {
    const char* what;
    int row;  // -1: nothing selected
    QMessageBox::StandardButton answer;
    const char* question;  // null: no box, nothing happens
    std::optional<Released> handed;
    bool selectedAfter;
  };
  const Case cases[] = {
      {.what = "connected, yes",
       .row = 4,
       .answer = QMessageBox::Yes,
       .question = "确定要断开计算机 PC-2（127.0.0.3）与“清单计价标准版”的连接吗？",
       .handed = Released{"P01", "QD", "127.0.0.3"},
       .selectedAfter = false},
      {.what = "requesting, no",
       .row = 3,
       .answer = QMessageBox::No,
       .question = "确定要断开计算机 PC-1（127.0.0.2）与“清单计价标准版”的连接吗？",
       .handed = std::nullopt,
       .selectedAfter = true},
      {.what = "product row",
       .row = 2,
       .answer = QMessageBox::Yes,
       .question = nullptr,
       .handed = std::nullopt,
       .selectedAfter = true},
      {.what = "nothing selected",
       .row = -1,
       .answer = QMessageBox::Yes,
       .question = nullptr,
       .handed = std::nullopt,
       .selectedAfter = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    released.clear();
    // The selection is cleared before each case so that the previous case's row does not carry
    // over.
    grid->clearSelection();
    if (c.row >= 0) grid->setCurrentCell(c.row, 1);
    test::BoxCatcher boxes(c.answer);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(boxes.Texts(),
              c.question ? QStringList{QString::fromUtf8(c.question)} : QStringList{});
    EXPECT_EQ(released, c.handed ? std::vector<Released>{*c.handed} : std::vector<Released>{});
    // Only an accepted release clears the selection. After No, or on a product row, the row stays
    // selected.
    EXPECT_EQ(grid->selectionModel()->hasSelection(), c.selectedAfter);
  }
}

TEST_F(PoolPageTest, DisconnectActsOnTheWorkstationTheMenuWasOpenedOn) {
  std::vector<Released> released;
  NoteReleases(page, released);
  page.SetView(BusyPool());
  test::BoxCatcher boxes(QMessageBox::Yes);
  // The menu opens on row 4, which holds PC-2 at this point.
  QAction* disconnect = MenuOn(4);  // PC-2
  auto moved = std::make_shared<PoolView>(*BusyPool());
  moved->products[0].requesting.clear();  // PC-2 now shows one row higher, PC-3 on row 4
  page.SetView(moved);
  Choose(disconnect);
  const std::vector<Released> expected = {{"P01", "QD", "127.0.0.3"}};
  EXPECT_EQ(released, expected);
}

TEST_F(PoolPageTest, DisconnectWithoutAHandlerIsDisabled) {
  page.SetView(BusyPool());
  // No release handler has been set, so the item is disabled even on a client row.
  EXPECT_FALSE(MenuOn(4)->isEnabled());
}

TEST_F(PoolPageTest, DisconnectFailureIsShownInAHintBox) {
  page.SetView(BusyPool());
  struct Case {
    const char* what;
    Status outcome;
    const char* hint;
  };
  const Case cases[] = {
      {.what = "gone meanwhile",
       .outcome = Status::Error(ErrorCode::kNotFound, "no workstation \"127.0.0.3\" holds QD"),
       .hint = "计算机 PC-2（127.0.0.3）已不在“清单计价标准版”的连接列表中。"},
      {.what = "another failure",
       .outcome = Status::Error("the service is stopping"),
       .hint = "断开连接失败：the service is stopping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler is replaced each time round. It captures this iteration's case by reference and
    // is only called within that iteration.
    page.SetSeatReleaseHandler(
        [&](const std::string&, const std::string&, const std::string&) { return c.outcome; });
    test::BoxCatcher boxes(QMessageBox::Yes);
    Choose(MenuOn(4));
    EXPECT_EQ(boxes.Texts(),
              (QStringList{
                  QStringLiteral("确定要断开计算机 PC-2（127.0.0.3）与“清单计价标准版”的连接吗？"),
                  QString::fromUtf8(c.hint)}));
  }
}

TEST(LinkGridRows, ClientAtRowFollowsTheListing) {
  const std::shared_ptr<const PoolView> pool = BusyPool();
  struct Case {
    int row;
    const char* host;  // null: no workstation on this row
    const char* code;
    bool connected;
  };
  // Rows with no workstation: the heading row 0, the product rows 2, 6 and 7, row 9 past the
  // listing, and -1. A requesting client such as PC-1 is reported as not connected.
  const Case cases[] = {
      {.row = 0, .host = nullptr, .code = nullptr, .connected = false},
      {.row = 2, .host = nullptr, .code = nullptr, .connected = false},
      {.row = 3, .host = "PC-1", .code = "QD", .connected = false},
      {.row = 4, .host = "PC-2", .code = "QD", .connected = true},
      {.row = 5, .host = "PC-3", .code = "QD", .connected = true},
      {.row = 6, .host = nullptr, .code = nullptr, .connected = false},
      {.row = 7, .host = nullptr, .code = nullptr, .connected = false},
      {.row = 8, .host = "PC-4", .code = "SA", .connected = true},
      {.row = 9, .host = nullptr, .code = nullptr, .connected = false},
      {.row = -1, .host = nullptr, .code = nullptr, .connected = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::optional<LinkGridClient> shown = ClientAtRow(*pool, c.row);
    ASSERT_EQ(shown.has_value(), c.host != nullptr);
    if (!shown) continue;
    EXPECT_EQ(shown->client->hostName, c.host);
    EXPECT_EQ(shown->product->code, c.code);
    EXPECT_EQ(shown->connected, c.connected);
  }
}

TEST(AppListRows, ProductsExtensionsDataSetsAndSpecialities) {
  PoolView pool;
  ProductView product = Product("SA", "造价审计专业版(0)", {}, {});
  // The two extensions whose ids start with '#' are absent from the expected rows. A comma inside
  // a name is split, and the parts are joined with 、, as in "审核、设计、概算".
  product.extensions = {{"SH", "审核"}, {"#B", "报表"}, {"#0", "空"}, {"SJ", "设计,概算"}};
  product.dataSets = {{.name = "2013国标清单", .specialityNames = {"土建", "装饰"}},
                      {.name = "1995定额", .specialityNames = {}}};
  // All texts are converted to GBK here, since AppListRows is expected to return them decoded.
  for (auto& [id, name] : product.extensions) name = Utf8ToGbk(name);
  for (auto& dataSet : product.dataSets) {
    dataSet.name = Utf8ToGbk(dataSet.name);
    for (auto& name : dataSet.specialityNames) name = Utf8ToGbk(name);
  }
  product.caption = Utf8ToGbk(product.caption);
  pool.products = {product};
  // The expected rows are: the caption; one "   * " line of extension names; a "   * " line for
  // each data set; a "    ——" line under a data set that has specialities; and a final empty row.
  // The data set "1995定额" has no specialities and so gets no "——" line.
  const QStringList expected = {
      QStringLiteral("造价审计专业版(0)"), QStringLiteral("   * 审核、设计、概算"),
      QStringLiteral("   * 2013国标清单"), QStringLiteral("    ——土建、装饰"),
      QStringLiteral("   * 1995定额"),     QString()};
  EXPECT_EQ(AppListRows(pool), expected);
}

TEST_F(PoolPageTest, ApplicationListFillsColumnOne) {
  page.SetView(BusyPool());
  auto* apps = page.findChild<QTableWidget*>(QStringLiteral("AppGrid"));
  // There is one row per product, and each product's caption is in column 1. Column 0 is 40 pixels
  // wide and column 2 has width 0.
  EXPECT_EQ(apps->rowCount(), 3);
  EXPECT_EQ(apps->item(2, 1)->text(), QStringLiteral("SA-name(1)"));
  EXPECT_EQ(apps->columnWidth(0), 40);
  EXPECT_EQ(apps->columnWidth(2), 0);
}

}  // namespace
}  // namespace kv
