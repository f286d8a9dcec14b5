// Draws the cells of the connection list. Column 0 carries the tree: its glyphs are told by the
// four-character code in hidden column 6 of the row ("8000" expanded product, "5000" collapsed
// product, "6000" product without clients, "4000" client, "3000" last client of a product).
// The grid's own lines are off, so that the tree lines of column 0 run unbroken from row to row;
// this delegate draws the lines of the other columns itself.
#pragma once

#include <QStyledItemDelegate>
#include <array>

namespace kv {

// The x positions of the glyph slots, indexed 1..5, for a code of length n; other lengths leave
// `mypos` as it was.
void SetSlotPositions(std::array<int, 6>& mypos, int n);

// Draws the glyphs of `code` into `cell` (coordinates of the list, the cell's bottom pixel row
// being the line between this row and the next). Slots are set from the code's length first.
void DrawTreeGlyphs(QPainter& painter, const QRect& cell, const QString& code,
                    std::array<int, 6>& mypos);

class TreeGlyphDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kCodeColumn = 6;

  explicit TreeGlyphDelegate(QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The slot positions of the row drawn last.
  const std::array<int, 6>& Mypos() const { return mypos_; }

 private:
  void PaintTreeCell(QPainter& painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;

  mutable std::array<int, 6> mypos_{};
};

}  // namespace kv
