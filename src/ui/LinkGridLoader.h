// The connection list of a pool page as a grid: two header rows with joined cells, then per
// product one product row (caption joined across columns 1 to 5) followed by its requesting and
// connected workstations. Hidden column 6 holds each row's glyph code for the tree column.
// Rows are never removed, and a row's height (0 when collapsed) survives a reload, so that a
// product the administrator collapsed stays collapsed while its rows keep their positions.
#pragma once

#include <QString>
#include <optional>

#include "service/PageView.h"

class QTableView;
class QTableWidget;

namespace kv {

inline constexpr int kLinkHeaderRows = 2;
inline constexpr int kLinkColumns = 7;
inline constexpr int kLinkCodeColumn = 6;
inline constexpr int kLinkMacColumn = 3;

// Column widths and row heights. Each includes the one-pixel line below or right of a cell.
inline constexpr int kLinkColumnWidths[kLinkColumns] = {21, 143, 120, 127, 65, 65, 0};
inline constexpr int kLinkRowHeight = 23;

QString CellText(const QTableWidget& grid, int row, int column);
void SetCellText(QTableWidget& grid, int row, int column, const QString& text);

// The joined cells of the two header rows.
void SetLinkHeaderSpans(QTableView& view);

// Columns, header texts, joined header cells. Written once, before the first load.
void WriteLinkGridHeader(QTableWidget& grid);

// Rebuilds the list from `pool`; returns whether any product has a requesting or connected
// workstation (the send button is enabled exactly then).
bool LoadLinkGrid(QTableWidget& grid, const PoolView& pool);

// The workstation that `row` of the list loaded from `pool` shows, with its product.
struct LinkGridClient {
  const ProductView* product;
  const ClientRow* client;
  bool connected;  // false: requesting
};
// Empty for the heading, a product row and the rows below the listing. Points into `pool`.
std::optional<LinkGridClient> ClientAtRow(const PoolView& pool, int row);

// A product row: its caption cell is joined across columns.
bool IsProductRow(const QTableWidget& grid, int row);

// The expander of a product row: "8000" collapses the product's rows, "5000" expands them.
// Returns whether the row changed.
bool ToggleProductRow(QTableWidget& grid, int row);

}  // namespace kv
