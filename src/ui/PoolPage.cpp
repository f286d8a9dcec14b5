/*
 * PoolPage shows one pool's view in two bottom tabs: an application list, and a connection list
 * with its own heading, tree glyphs and a strip for sending a hint. SetView keeps the PoolView the
 * service posts, and ReloadPage fills both grids from it; a tab change reloads from the same
 * stored view. A left click on a row's box in column 0 opens or closes that product row. The
 * context menu and the Delete key both pick a release target from a row, ask with AskYesNo, then
 * call releaseSeat_. Send checks the text and passes it to serverHint_ with the pool id; either
 * callback may be unset, and then sending or releasing does nothing.
 */
#include "ui/PoolPage.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

#include "core/HintText.h"
#include "core/TextUtil.h"
#include "ui/AppListRows.h"
#include "ui/LinkGridHead.h"
#include "ui/LinkGridLoader.h"
#include "ui/MessageBoxes.h"
#include "ui/TreeGlyphDelegate.h"
#include "ui/UiFonts.h"
#include "ui/UiText.h"

namespace kv {

namespace {

// The grids here are read-only and headerless, with no word wrap; each caller then sets its own
// columns and look.
QTableWidget* PlainGrid(const QString& name, QWidget* parent) {
  auto* grid = new QTableWidget(parent);
  grid->setObjectName(name);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  return grid;
}

}  // namespace

// BuildLinkedPager must run before setFocusProxy, because it is what creates LinkGrid; focusing
// the page then focuses the connection list.
PoolPage::PoolPage(int poolIndex, std::string poolId, QWidget* parent)
    : QWidget(parent), poolIndex_(poolIndex), poolId_(std::move(poolId)) {
  setObjectName(QStringLiteral("Server_%1").arg(poolIndex));
  Pagers = new QTabWidget(this);
  Pagers->setObjectName(QStringLiteral("Pagers"));
  Pagers->setTabPosition(QTabWidget::South);
  Pagers->setDocumentMode(true);
  Pagers->setStyleSheet(QStringLiteral("QTabBar::tab { height: 24px; min-width: 96px; }"));
  Pagers->addTab(BuildAppPager(), QStringLiteral("应用程序列表"));
  Pagers->addTab(BuildLinkedPager(), QStringLiteral("连接列表"));
  // The connection list is the first tab shown. This runs before the currentChanged connection, so
  // it causes no reload while view_ is still empty.
  Pagers->setCurrentIndex(1);
  connect(Pagers, &QTabWidget::currentChanged, this, [this] { PagersChange(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Pagers);
  setFocusProxy(LinkGrid);
}

// Of the three columns, only column 1 gets text (see LoadPage); InitGrid keeps column 0 at 40
// pixels and hides column 2 at width 0, which needs the minimum section size of 0.
QWidget* PoolPage::BuildAppPager() {
  auto* pager = new QWidget;
  pager->setObjectName(QStringLiteral("AppPager"));
  AppGrid = PlainGrid(QStringLiteral("AppGrid"), pager);
  AppGrid->setColumnCount(3);
  AppGrid->setFrameShape(QFrame::NoFrame);
  AppGrid->setShowGrid(false);
  AppGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  AppGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  AppGrid->horizontalHeader()->setMinimumSectionSize(0);
  AppGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  AppGrid->verticalHeader()->setDefaultSectionSize(22);
  auto* layout = new QVBoxLayout(pager);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(AppGrid);
  return pager;
}

QWidget* PoolPage::BuildLinkedPager() {
  auto* pager = new QWidget;
  pager->setObjectName(QStringLiteral("LinkedPager"));
  LinkGrid = PlainGrid(QStringLiteral("LinkGrid"), pager);
  LinkGrid->setFont(UiFontPoints(9));
  LinkGrid->setFrameShape(QFrame::NoFrame);  // the frame goes round heading and list together
  LinkGrid->horizontalHeader()->setMinimumSectionSize(0);  // column 0 is narrower than Qt's minimum
  LinkGrid->setShowGrid(false);  // the delegate draws the lines, so the tree runs unbroken
  LinkGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  LinkGrid->verticalHeader()->setMinimumSectionSize(0);
  LinkGrid->verticalHeader()->setDefaultSectionSize(kLinkRowHeight);
  LinkGrid->setColumnCount(kLinkColumns);
  for (int column = 0; column < kLinkColumns; ++column) {
    LinkGrid->setColumnWidth(column, kLinkColumnWidths[column]);
  }
  treeDelegate_ = new TreeGlyphDelegate(LinkGrid);
  LinkGrid->setItemDelegate(treeDelegate_);
  // The viewport gets the mouse releases for the box clicks, and the grid itself gets the key
  // presses.
  LinkGrid->viewport()->installEventFilter(this);
  LinkGrid->installEventFilter(this);  // Delete frees the selected workstation's seat
  pm = new QMenu(LinkGrid);
  pm->setObjectName(QStringLiteral("pm"));
  QAction* copyAction = pm->addAction(QStringLiteral("复制"));
  copyAction->setObjectName(QStringLiteral("pmiCopy"));
  connect(copyAction, &QAction::triggered, this, [this] { CopyClicked(); });
  releaseAction = pm->addAction(QStringLiteral("断开连接"));
  releaseAction->setObjectName(QStringLiteral("pmiRelease"));
  connect(releaseAction, &QAction::triggered, this, [this] { ReleaseClicked(); });
  LinkGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(LinkGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { LinkGridMenu(pos); });

  auto* listFrame = new QFrame(pager);
  listFrame->setObjectName(QStringLiteral("LinkGridFrame"));
  listFrame->setFrameShape(QFrame::StyledPanel);
  linkHead_ = new LinkGridHead(*LinkGrid, listFrame);
  auto* listLayout = new QVBoxLayout(listFrame);
  listLayout->setContentsMargins(1, 1, 1, 1);
  listLayout->setSpacing(0);
  listLayout->addWidget(linkHead_);
  listLayout->addWidget(LinkGrid, 1);

  auto* panel1 = new QWidget(pager);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedHeight(41);
  hintEdit = new QLineEdit(panel1);
  hintEdit->setObjectName(QStringLiteral("Edit1"));
  hintEdit->setFixedHeight(28);
  // The field stops typing at the same count of characters that CheckHintText would report as too
  // long.
  hintEdit->setMaxLength(static_cast<int>(kMaxHintCharacters));
  // Who receives it: the datagram goes to the pool's requesting workstations, the TCP text to
  // every registered connection of every pool.
  hintEdit->setPlaceholderText(QStringLiteral("发给本服务申请中和所有已连入的计算机"));
  hintEdit->setToolTip(
      QStringLiteral("UDP发给本服务中申请连接的计算机，TCP发给连接到服务器的所有计算机"));
  sendButton = new QPushButton(QStringLiteral("发  送"), panel1);
  sendButton->setObjectName(QStringLiteral("btnSendMsg"));
  sendButton->setFixedSize(73, 28);
  // The button stays off until a view has loaded; ReloadPage then sets it from the result of
  // LoadLinkGrid.
  sendButton->setEnabled(false);
  connect(sendButton, &QPushButton::clicked, this, [this] { SendClicked(); });
  // Enter sends, as the button does, when there is anyone to send to.
  connect(hintEdit, &QLineEdit::returnPressed, this, [this] {
    if (sendButton->isEnabled()) SendClicked();
  });
  lbHintResult = new QLabel(panel1);
  lbHintResult->setObjectName(QStringLiteral("lbHintResult"));
  lbHintResult->setToolTip(QStringLiteral(
      "UDP：本服务中申请连接的计算机；TCP：所有服务的已注册连接；同一台计算机只计一次"));
  auto* strip = new QHBoxLayout(panel1);
  strip->setContentsMargins(6, 6, 6, 7);
  strip->addWidget(hintEdit, 1);
  strip->addWidget(lbHintResult);
  strip->addWidget(sendButton);

  auto* layout = new QVBoxLayout(pager);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(listFrame, 1);
  layout->addWidget(panel1);
  return pager;
}

// Empties the application grid and resets its column widths, leaving the row count as it is.
void PoolPage::InitGrid() {
  AppGrid->clearContents();
  AppGrid->setColumnWidth(0, 40);
  AppGrid->setColumnWidth(2, 0);
}

void PoolPage::SetView(std::shared_ptr<const PoolView> view) {
  view_ = std::move(view);
  ReloadPage();
}

// A page without a view yet has nothing to show. The connection heading is written and synced to
// linkHead_ only once, on the first view; later views reload just the rows.
void PoolPage::ReloadPage() {
  if (!view_) return;
  if (!hasGridHread) {
    WriteLinkGridHeader(*LinkGrid);
    linkHead_->Sync();
    hasGridHread = true;
  }
  sendButton->setEnabled(LoadLinkGrid(*LinkGrid, *view_));
  LoadPage(*view_);
}

// The row count drops to 0 before it is set, so no item from the previous view is left behind.
// Three strings from AppListRows give rows 0, 1 and 2, each with its text in column 1.
void PoolPage::LoadPage(const PoolView& LockInfo) {
  AppGrid->clearContents();
  AppGrid->setRowCount(0);
  const QStringList rows = AppListRows(LockInfo);
  AppGrid->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < rows.size(); ++row) {
    auto* item = new QTableWidgetItem(rows[row]);  // owned by the grid
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    AppGrid->setItem(row, 1, item);
  }
}

void PoolPage::PagersChange() { ReloadPage(); }

// A mouse release is not consumed, so the grid still selects the clicked row. Only a bare Delete
// is taken; Shift+Delete and other combinations go on to the grid.
bool PoolPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LinkGrid->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) LinkGridClickCell(mouse->position().toPoint());
  }
  if (watched == LinkGrid && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    DeletePressed();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Only column 0 below the heading rows can toggle. The box is 9 by 9 pixels: with a cell left of 0
// and mypos[1] of 20, a click toggles at x from 20 to 28 and y from top+4 to top+12. The box's
// offset depends on the length of the row's code text.
void PoolPage::LinkGridClickCell(const QPoint& pos) {
  const QModelIndex index = LinkGrid->indexAt(pos);
  if (!index.isValid() || index.column() != 0 || index.row() < kLinkHeaderRows) return;
  const int row = index.row();
  std::array<int, 6> mypos = treeDelegate_->Mypos();
  SetSlotPositions(mypos, static_cast<int>(CellText(*LinkGrid, row, kLinkCodeColumn).size()));
  const QRect cell = LinkGrid->visualRect(index);
  const int left = cell.left() + mypos[1];
  const int top = cell.top();
  const bool inBox =
      pos.x() >= left && pos.x() <= left + 8 && pos.y() >= top + 4 && pos.y() <= top + 12;
  if (inBox) ToggleProductRow(*LinkGrid, row);
}

// The text is checked as trimmed UTF-8 but sent as trimmed GBK. On a problem a box explains it and
// returns, keeping the text.
void PoolPage::SendClicked() {
  const std::string text(Trim(ToGbk(hintEdit->text())));
  if (!serverHint_) return;
  // The text stays in the field, to be put right.
  switch (CheckHintText(Trim(hintEdit->text().toStdString()))) {
    case HintProblem::kNone:
      break;
    case HintProblem::kTooLong:
      return ShowHint(this, QStringLiteral("提示内容不能超过%1个字符。").arg(kMaxHintCharacters));
    case HintProblem::kControlCharacter:
    case HintProblem::kNotUtf8:
      return ShowHint(this, QStringLiteral("提示内容不能包含控制字符（如换行、制表符）。"));
  }
  // A null reach means the service did not find the pool; the field is cleared in both cases, so a
  // failed send must be typed again.
  const std::optional<HintReach> reach = serverHint_(poolId_, text);
  lbHintResult->setText(reach ? QStringLiteral("已送达%1台计算机（UDP %2台，TCP %3台）")
                                    .arg(reach->reached)
                                    .arg(reach->byDatagram)
                                    .arg(reach->byTcp)
                              : QStringLiteral("未找到该服务，消息未发送"));
  hintEdit->clear();
}

// Copies the trimmed MAC column of the current row; heading rows and an empty MAC leave the
// clipboard alone.
void PoolPage::CopyClicked() {
  const int row = LinkGrid->currentRow();
  if (row < kLinkHeaderRows) return;
  const QString mac = CellText(*LinkGrid, row, kLinkMacColumn).trimmed();
  if (!mac.isEmpty()) QApplication::clipboard()->setText(mac);
}

// The target is captured when the menu opens, because the item is triggered later. Releasing is
// offered only when the row is a workstation and a releasing callback exists.
void PoolPage::LinkGridMenu(const QPoint& pos) {
  // The row under the pointer; from the keyboard's menu key, the current row.
  const QModelIndex index = LinkGrid->indexAt(pos);
  releaseTarget_ = TargetAtRow(index.isValid() ? index.row() : LinkGrid->currentRow());
  releaseAction->setEnabled(releaseTarget_.has_value() && releaseSeat_ != nullptr);
  pm->popup(LinkGrid->viewport()->mapToGlobal(pos));
}

// No view, or a row that ClientAtRow maps to no workstation, gives no target. The product label
// joins the product's name and mode, both converted from GBK.
std::optional<PoolPage::ReleaseTarget> PoolPage::TargetAtRow(int row) const {
  const auto shown = view_ ? ClientAtRow(*view_, row) : std::nullopt;
  if (!shown) return std::nullopt;
  return ReleaseTarget{.code = shown->product->code,
                       .product = FromGbk(shown->product->name + shown->product->mode),
                       .hostName = FromGbk(shown->client->hostName),
                       .ip = shown->client->ip};
}

// Without a selection, Delete does nothing; with one, it goes through the same confirmation as the
// menu item.
void PoolPage::DeletePressed() {
  if (!LinkGrid->selectionModel()->hasSelection()) return;
  releaseTarget_ = TargetAtRow(LinkGrid->currentRow());
  ReleaseClicked();  // asks first, as the context menu's item does
}

void PoolPage::ReleaseClicked() {
  if (!releaseTarget_ || !releaseSeat_) return;
  // The target is cleared as it is taken, so each menu opening or Delete press releases at most
  // once.
  const ReleaseTarget target = *std::exchange(releaseTarget_, std::nullopt);
  const QString station =
      QStringLiteral("计算机 %1（%2）").arg(target.hostName, FromGbk(target.ip));
  if (!AskYesNo(this,
                QStringLiteral("确定要断开%1与“%2”的连接吗？").arg(station, target.product))) {
    return;
  }
  // On success the service posts the pool's new view, which reloads the list.
  const Status status = releaseSeat_(poolId_, target.code, target.ip);
  // Success clears the selection before the next view arrives.
  if (status) {
    // The freed row is gone from the next view; the selection must not pass to whichever
    // workstation moves up into its place.
    LinkGrid->clearSelection();
    LinkGrid->setCurrentIndex(QModelIndex());
    return;
  }
  // kNotFound means the seat was already gone from the list; any other failure shows the service's
  // error text.
  ShowHint(this,
           status.code() == ErrorCode::kNotFound
               ? QStringLiteral("%1已不在“%2”的连接列表中。").arg(station, target.product)
               : QStringLiteral("断开连接失败：%1").arg(QString::fromStdString(status.error())));
}

}  // namespace kv
