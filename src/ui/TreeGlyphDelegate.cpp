/*
 * Paints the connection list. Column 0 gets a filled cell with teal tree glyphs read from a code
 * in a hidden column. The other columns get the standard drawing plus a gray right and bottom grid
 * line. Each code character picks a glyph at a slot whose offset depends on the code's length, and
 * the first expander ends the row's drawing.
 */
#include "ui/TreeGlyphDelegate.h"

#include <QPainter>
#include <QPalette>

namespace kv {

namespace {

const QColor kTeal(0, 128, 128);

// A line whose end point is not drawn, as raster line drawing does. All tree lines are
// horizontal or vertical.
void Line(QPainter& p, int x1, int y1, int x2, int y2) {
  // Line(p, x, T, x, T + 8) covers rows T to T + 7, so a glyph ending at B + 1 reaches the bottom
  // row B and stops there.
  if (x1 == x2 && y1 == y2) return;
  const int stepX = (x2 > x1) - (x2 < x1);
  const int stepY = (y2 > y1) - (y2 < y1);
  p.drawLine(x1, y1, x2 - stepX, y2 - stepY);
}

// E: the slot of the first later character that draws something, else the right end.
int LineEnd(const QString& code, int k, const std::array<int, 6>& mypos, int right) {
  const int n = static_cast<int>(code.size());
  // For "4000" and k = 1, characters 2 to 4 are all '0', so the stub runs to the right end.
  for (int j = k + 1; j <= n; ++j) {
    if (code[j - 1] != QLatin1Char('0')) return j < n ? mypos[j] : right;
  }
  return right;
}

}  // namespace

void SetSlotPositions(std::array<int, 6>& mypos, int n) {
  static const std::array<std::array<int, 6>, 6> kSlots = {{{0, 0, 0, 0, 0, 0},
                                                            {0, 17, 0, 0, 0, 0},
                                                            {0, 9, 25, 0, 0, 0},
                                                            {0, 4, 17, 30, 0, 0},
                                                            {0, 3, 13, 23, 32, 0},
                                                            {0, 1, 9, 17, 25, 33}}};
  if (n < 1 || n > 5) return;
  // For n = 4, slots 1 to 4 lie 3, 13, 23 and 32 pixels from the cell's left; index 0 is never
  // used.
  for (int k = 1; k <= n; ++k) mypos[k] = kSlots[n][k];
}

void DrawTreeGlyphs(QPainter& p, const QRect& cell, const QString& code,
                    std::array<int, 6>& mypos) {
  if (code.isEmpty()) return;
  const int n = static_cast<int>(code.size());
  SetSlotPositions(mypos, n);
  const int left = cell.left();
  const int T = cell.top();
  const int B = cell.bottom();
  const int R = left + cell.width() - 3;  // the right edge (exclusive) minus 3
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(kTeal, 1));
  p.setBrush(Qt::NoBrush);
  for (int k = 1; k <= n && k <= 5; ++k) {
    const QChar c = code[k - 1];
    if (c < QLatin1Char('1') || c > QLatin1Char('8')) continue;
    const int x = left + mypos[k];
    const int E = left + LineEnd(code, k, mypos, R - left);
    switch (c.toLatin1()) {
      case '1':
        Line(p, x + 4, T, x + 4, T + 8);
        break;
      case '2':
        Line(p, x + 4, T, x + 4, B + 1);
        break;
      case '3':
        // A vertical to the row's middle with a stub to the right forms an elbow; '4' below is the
        // same with a full-height vertical, forming a tee.
        Line(p, x + 4, T, x + 4, T + 8);
        Line(p, x + 4, T + 8, E, T + 8);
        break;
      case '4':
        Line(p, x + 4, T, x + 4, B + 1);
        Line(p, x + 4, T + 8, E, T + 8);
        break;
      default: {  // '5' to '8': the expander box; nothing further of the row is drawn
        // With a one-pixel pen and antialiasing off, the box covers x to x + 7 and T + 4 to T +
        // 11.
        p.drawRect(x, T + 4, 7, 7);
        Line(p, x + 8, T + 8, R, T + 8);
        // '5' and '7' add a vertical bar that makes a plus in the box, while '6' and '8' keep a
        // minus; '7' and '8' also draw a line from below the box down into the next row.
        Line(p, x + 2, T + 8, x + 7, T + 8);
        if (c == QLatin1Char('5') || c == QLatin1Char('7')) Line(p, x + 4, T + 6, x + 4, T + 11);
        if (c == QLatin1Char('7') || c == QLatin1Char('8')) Line(p, x + 4, T + 12, x + 4, B + 1);
        p.restore();
        return;
      }
    }
  }
  p.restore();
}

TreeGlyphDelegate::TreeGlyphDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TreeGlyphDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (index.column() == 0) {
    PaintTreeCell(*painter, option, index);
    return;
  }
  QStyleOptionViewItem cell(option);
  // The base drawing gets a rect one pixel smaller, which leaves the right column and bottom row
  // of pixels for the grid lines drawn next.
  cell.rect.adjust(0, 0, -1, -1);  // leave the grid line free
  QStyledItemDelegate::paint(painter, cell, index);
  painter->save();
  painter->setPen(QColor(200, 200, 200));
  const QRect r = option.rect;
  painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
  painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  painter->restore();
}

void TreeGlyphDelegate::PaintTreeCell(QPainter& p, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const QRect r = option.rect;
  p.fillRect(r, option.palette.color(QPalette::Midlight));
  const QString code = index.sibling(index.row(), kCodeColumn).data().toString();
  // The cell is narrowed on the right only, so the glyphs stay clear of the grid line but reach
  // the bottom row and meet the next row's lines.
  DrawTreeGlyphs(p, r.adjusted(0, 0, -1, 0), code, mypos_);
  p.save();
  p.setPen(QColor(200, 200, 200));
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.restore();
}

}  // namespace kv
