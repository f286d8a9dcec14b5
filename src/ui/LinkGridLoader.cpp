/*
 * Fills and reads the connection list of a pool page, a QTableWidget whose hidden column 6 carries
 * a code per row for the tree column's glyphs. WriteLinkGridHeader sets up the columns and the two
 * heading rows once. LoadLinkGrid then clears only the body's texts and spans and rewrites
 * products and workstations from row 2, reusing existing rows and items so that hidden rows stay
 * hidden. ClientAtRow maps a row back to the pool view by the same layout, and ToggleProductRow
 * collapses or expands a product according to its code.
 */
#include "ui/LinkGridLoader.h"

#include <QTableWidget>

#include "ui/UiFonts.h"
#include "ui/UiText.h"

namespace kv {

namespace {

const QString kCheck = QStringLiteral("√");

// Heading cells and the two status columns (requesting, connected) are centred; the alignment is
// fixed only when an item is first made.
bool IsCentred(int row, int column) { return row < kLinkHeaderRows || column == 4 || column == 5; }

void EnsureRow(QTableWidget& grid, int row) {
  if (row >= grid.rowCount()) grid.setRowCount(row + 1);
}

// Clears the texts and tooltips of existing items but keeps the rows, the items and their hidden
// state, so a collapsed product's rows stay collapsed through the reload.
void ClearBody(QTableWidget& grid) {
  for (int row = kLinkHeaderRows; row < grid.rowCount(); ++row) {
    for (int column = 0; column < kLinkColumns; ++column) {
      if (QTableWidgetItem* item = grid.item(row, column)) {
        item->setText(QString());
        item->setToolTip(QString());
      }
    }
  }
  // Joined cells belong to the listing they were made for.
  grid.clearSpans();
  SetLinkHeaderSpans(grid);
}

// Writes one workstation row; returns whether the row is collapsed (height 0).
bool WriteClientRow(QTableWidget& grid, int row, const ClientRow& client, int checkColumn) {
  EnsureRow(grid, row);
  SetCellText(grid, row, 1, FromGbk(client.hostName));
  SetCellText(grid, row, 2, FromGbk(client.ip));
  SetCellText(grid, row, 3, FromGbk(client.mac));
  // The administrator's note on the workstation (whom it belongs to) shows on its name, IP and MAC.
  const QString note = client.noteUtf8.empty()
                           ? QString()
                           : QStringLiteral("备注：") + QString::fromStdString(client.noteUtf8);
  // The items exist here: SetCellText has just found or made them.
  for (int column = 1; column <= 3; ++column) grid.item(row, column)->setToolTip(note);
  // Column 4 marks a requesting workstation, column 5 a connected one.
  SetCellText(grid, row, checkColumn, kCheck);
  SetCellText(grid, row, kLinkCodeColumn, QStringLiteral("4000"));
  // A row hidden by an earlier collapse keeps that state and is reported, so that its product
  // shows as collapsed.
  return grid.isRowHidden(row);
}

// Writes one product and its workstations from row `r`; returns the row after them.
int WriteProduct(QTableWidget& grid, int r, const ProductView& product, bool& anyClient) {
  EnsureRow(grid, r);
  SetCellText(grid, r, 1, FromGbk(product.caption));
  SetCellText(grid, r, kLinkCodeColumn, QStringLiteral("8000"));
  // The caption spans columns 1 to 5; IsProductRow recognises product rows by this span.
  grid.setSpan(r, 1, 1, 5);
  // A product row always shows, even where a collapsed client row of an earlier listing was:
  // otherwise its expander could never be reached again.
  grid.setRowHidden(r, false);
  const int productRow = r++;
  bool hidden = false;
  for (const ClientRow& client : product.requesting) hidden |= WriteClientRow(grid, r++, client, 4);
  EnsureRow(grid, r);
  for (const ClientRow& client : product.connected) hidden |= WriteClientRow(grid, r++, client, 5);
  // The last row written gets 3000 when the product has workstations. Without any, that row is the
  // product row itself, which gets 6000. For example, a product at row 2 with one requesting and
  // one connected workstation has codes 8000, 4000 and 3000 on rows 2 to 4.
  if (!product.requesting.empty() || !product.connected.empty()) {
    anyClient = true;
    SetCellText(grid, r - 1, kLinkCodeColumn, QStringLiteral("3000"));
  } else {
    SetCellText(grid, r - 1, kLinkCodeColumn, QStringLiteral("6000"));
  }
  // Any collapsed workstation turns the product's code into 5000, the collapsed form that
  // ToggleProductRow expands.
  if (hidden) SetCellText(grid, productRow, kLinkCodeColumn, QStringLiteral("5000"));
  return r;
}

}  // namespace

void SetLinkHeaderSpans(QTableView& view) {
  view.setSpan(0, 4, 1, 2);
  // In row 0, columns 4 and 5 share one title, and columns 0 to 3 each span both heading rows.
  for (int column = 0; column <= 3; ++column) view.setSpan(0, column, 2, 1);
}

QString CellText(const QTableWidget& grid, int row, int column) {
  const QTableWidgetItem* item = grid.item(row, column);
  return item ? item->text() : QString();
}

void SetCellText(QTableWidget& grid, int row, int column, const QString& text) {
  QTableWidgetItem* item = grid.item(row, column);
  if (!item) {
    item = new QTableWidgetItem;  // owned by the grid
    // Without ItemIsEditable the cells cannot be edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(IsCentred(row, column) ? Qt::AlignCenter
                                                  : Qt::AlignLeft | Qt::AlignVCenter);
    grid.setItem(row, column, item);
  }
  item->setText(text);
}

void WriteLinkGridHeader(QTableWidget& grid) {
  grid.setColumnCount(kLinkColumns);
  EnsureRow(grid, kLinkHeaderRows - 1);
  for (int column = 0; column < kLinkColumns; ++column) {
    grid.setColumnWidth(column, kLinkColumnWidths[column]);
  }
  grid.setColumnHidden(kLinkCodeColumn, true);
  const QStringList top = {QString(), QStringLiteral("计算机名称"), QStringLiteral("IP地址"),
                           QStringLiteral("MAC地址"), QStringLiteral("连接状态")};
  for (int column = 0; column < top.size(); ++column) SetCellText(grid, 0, column, top[column]);
  SetCellText(grid, 1, 4, QStringLiteral("申请连接"));
  SetCellText(grid, 1, 5, QStringLiteral("已连接"));
  const QFont bold = UiFontPoints(8, true);
  const QBrush face = grid.palette().button();
  for (int row = 0; row < kLinkHeaderRows; ++row) {
    grid.setRowHeight(row, kLinkRowHeight);
    for (int column = 0; column < kLinkCodeColumn; ++column) {
      // Creates the items the texts skipped (row 0 column 5, row 1 columns 0 to 3), so that every
      // heading cell gets the bold font and the button face; the code column is left out.
      SetCellText(grid, row, column, CellText(grid, row, column));
      grid.item(row, column)->setFont(bold);
      grid.item(row, column)->setBackground(face);
    }
  }
  SetLinkHeaderSpans(grid);
}

bool LoadLinkGrid(QTableWidget& grid, const PoolView& pool) {
  grid.setUpdatesEnabled(false);  // one repaint per reload, however many cells change
  ClearBody(grid);
  int r = kLinkHeaderRows;
  bool anyClient = false;
  for (const ProductView& product : pool.products) r = WriteProduct(grid, r, product, anyClient);
  // Rows below the listing are left blank but kept. Any still hidden from an earlier collapse are
  // shown again, so they carry no collapsed state into a later load.
  for (int row = r; row < grid.rowCount(); ++row) {
    if (CellText(grid, row, 1).trimmed().isEmpty() && grid.isRowHidden(row)) {
      grid.setRowHidden(row, false);
    }
  }
  grid.setUpdatesEnabled(true);
  return anyClient;
}

std::optional<LinkGridClient> ClientAtRow(const PoolView& pool, int row) {
  // The rows as WriteProduct lays them out: the product, its requesting, then its connected.
  int r = kLinkHeaderRows;
  for (const ProductView& product : pool.products) {
    // row <= r catches the heading rows for the first product, and each product's own row.
    if (row <= r) return std::nullopt;  // the product's own row, or the heading
    ++r;
    const auto requesting = static_cast<int>(product.requesting.size());
    const auto connected = static_cast<int>(product.connected.size());
    // For example, a first product with two requesting workstations and one connected: row 2 is
    // the product, rows 3 and 4 the requesting ones, row 5 the connected one, and row 6 the next
    // product.
    if (row < r + requesting) return LinkGridClient{&product, &product.requesting[row - r], false};
    r += requesting;
    if (row < r + connected) return LinkGridClient{&product, &product.connected[row - r], true};
    r += connected;
  }
  return std::nullopt;
}

bool IsProductRow(const QTableWidget& grid, int row) {
  // Heading rows have spans too, so they are excluded by the row test.
  return row >= kLinkHeaderRows && grid.columnSpan(row, 1) > 1;
}

bool ToggleProductRow(QTableWidget& grid, int row) {
  if (!IsProductRow(grid, row)) return false;
  const QString code = CellText(grid, row, kLinkCodeColumn);
  bool hide = false;
  // Only 8000 and 5000 toggle; a product without workstations has 6000 and is left as it is.
  if (code == QLatin1String("8000")) {
    hide = true;
    SetCellText(grid, row, kLinkCodeColumn, QStringLiteral("5000"));
  } else if (code == QLatin1String("5000")) {
    SetCellText(grid, row, kLinkCodeColumn, QStringLiteral("8000"));
  } else {
    return false;
  }
  // Hides or shows the rows up to the next product row or the first blank row, which ends the
  // listing.
  for (int next = row + 1; next < grid.rowCount(); ++next) {
    if (IsProductRow(grid, next) || CellText(grid, next, 1).trimmed().isEmpty()) break;
    grid.setRowHidden(next, hide);
  }
  grid.viewport()->update();
  return true;
}

}  // namespace kv
