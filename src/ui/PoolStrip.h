// The row of pool selector panels along the top of the main window. The panels keep their place
// and look (the first at left 2, each 5 pixels right of the previous); when they are wider than
// the window, the row scrolls so that the selected panel shows, and a "»" button at the right
// end lists every pool, so that each can be reached however many there are.
#pragma once

#include <QWidget>
#include <vector>

class QMenu;
class QToolButton;

namespace kv {

class PoolPanel;

class PoolStrip : public QWidget {
  Q_OBJECT

 public:
  explicit PoolStrip(QWidget* parent);

  // Takes `panel` as the next one in the row (after its caption was set).
  void AddPanel(PoolPanel* panel);
  // Scrolls the row so that `panel` shows whole, and checks its entry in the list.
  void ShowPanel(const PoolPanel* panel);
  // Whether the row is wider than the window (the "»" button shows then).
  bool Overflows() const;

 signals:
  void PoolChosen(int index);  // an entry of the "»" list

 private:
  void Layout();
  int VisibleWidth() const;

  QWidget* rail_ = nullptr;
  QToolButton* more_ = nullptr;
  QMenu* menu_ = nullptr;
  std::vector<PoolPanel*> panels_;
  int railWidth_ = 0;
};

}  // namespace kv
