// The two heading rows of the connection list, held in place while the body scrolls. A second
// view over the list's own model shows rows 0 and 1 with the list's joined cells and widths; the
// list hides those rows itself, so that its scroll bar moves only the workstations.
#pragma once

#include <QTableView>

class QTableWidget;

namespace kv {

class LinkGridHead : public QTableView {
  Q_OBJECT

 public:
  // Shows the heading of `grid`, which must outlive it.
  LinkGridHead(QTableWidget& grid, QWidget* parent);

  // Takes over the heading after it was written into the list (WriteLinkGridHeader), and hides
  // it there.
  void Sync();

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  QTableWidget& grid_;
};

}  // namespace kv
