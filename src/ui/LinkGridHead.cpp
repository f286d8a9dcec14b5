/*
 * Keeps the heading of the connection list in place while the list scrolls. This view shares the
 * list's model and follows its horizontal scroll and column resizes through signal connections.
 * Sync copies the column widths, hidden columns and joined cells, then hides the two heading rows
 * in the list itself. Sync has to run after WriteLinkGridHeader has written the heading.
 */
#include "ui/LinkGridHead.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>

#include "ui/LinkGridLoader.h"
#include "ui/TreeGlyphDelegate.h"

namespace kv {

LinkGridHead::LinkGridHead(QTableWidget& grid, QWidget* parent) : QTableView(parent), grid_(grid) {
  setObjectName(QStringLiteral("LinkGridHead"));
  // Sharing the model means the heading shows the very cells the list writes; no copy is kept.
  setModel(grid.model());
  setItemDelegate(new TreeGlyphDelegate(this));  // its own: the list's keeps its slot positions
  setFont(grid.font());
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setMinimumSectionSize(0);
  setShowGrid(false);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Two rows of 23 pixels: 46 pixels high.
  setFixedHeight(kLinkHeaderRows * kLinkRowHeight);
  connect(grid.horizontalScrollBar(), &QScrollBar::valueChanged, horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(grid.horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) { setColumnWidth(column, width); });
}

void LinkGridHead::Sync() {
  for (int column = 0; column < grid_.columnCount(); ++column) {
    setColumnWidth(column, grid_.columnWidth(column));
    setColumnHidden(column, grid_.isColumnHidden(column));
  }
  // Spans belong to each view, not to the model, so they must be set again here.
  clearSpans();
  SetLinkHeaderSpans(*this);
  for (int row = 0; row < kLinkHeaderRows; ++row) {
    setRowHeight(row, kLinkRowHeight);
    // The rows stay in the shared model; hiding them only in the list leaves them visible in this
    // view.
    grid_.setRowHidden(row, true);
  }
}

void LinkGridHead::wheelEvent(QWheelEvent* event) {
  // The heading never scrolls by itself: the wheel moves the list below it.
  QCoreApplication::sendEvent(grid_.viewport(), event);
}

}  // namespace kv
