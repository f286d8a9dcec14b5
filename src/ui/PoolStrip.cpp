/*
 * Lays the pool panels side by side on a rail widget that may be wider than the strip. The strip
 * scrolls the row by moving the rail to a negative x. Each panel also gets a checkable entry in
 * the "»" menu. AddPanel places each panel at the running railWidth_, and Layout sizes the strip
 * and the rail to the tallest panel, showing the button only when the rail overflows. ShowPanel
 * checks the matching entry by its object name and shifts the rail so the panel lies within the
 * visible width.
 */
#include "ui/PoolStrip.h"

#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

#include "ui/PoolPanel.h"

namespace kv {

namespace {
constexpr int kPanelTop = 2;
constexpr int kPanelGap = 5;
constexpr int kMoreWidth = 22;
}  // namespace

PoolStrip::PoolStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PoolStrip"));
  setAutoFillBackground(false);  // the banner shows through, as beneath the panels
  rail_ = new QWidget(this);
  rail_->setObjectName(QStringLiteral("PoolRail"));
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("PoolMenu"));
  more_ = new QToolButton(this);
  more_->setObjectName(QStringLiteral("PoolMore"));
  more_->setText(QStringLiteral("»"));
  more_->setMenu(menu_);
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setFocusPolicy(Qt::TabFocus);
  // The list opens from the keyboard too, whenever the button shows.
  auto* open = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_L), this);
  connect(open, &QShortcut::activated, this, [this] {
    if (more_->isVisible()) more_->showMenu();
  });
  more_->setToolTip(
      QStringLiteral("全部服务（%1）").arg(open->key().toString(QKeySequence::NativeText)));
  more_->hide();
}

void PoolStrip::AddPanel(PoolPanel* panel) {
  panel->setParent(rail_);
  // For example, a first panel 80 wide goes to x 2 and railWidth_ becomes 85; the next panel then
  // goes to x 87.
  panel->move(railWidth_ + kPanelTop, kPanelTop);
  railWidth_ += panel->width() + kPanelGap;
  panels_.push_back(panel);
  QAction* entry = menu_->addAction(panel->Caption());
  entry->setObjectName(QStringLiteral("PoolAction_%1").arg(panel->ID()));
  entry->setCheckable(true);
  const int index = panel->ID();
  // The ID is captured by value; choosing the entry only emits PoolChosen and leaves the selection
  // to the receiver.
  connect(entry, &QAction::triggered, this, [this, index] { emit PoolChosen(index); });
  Layout();
}

bool PoolStrip::Overflows() const { return railWidth_ > width(); }

// While the row overflows, the visible width excludes the button and 2 more pixels.
int PoolStrip::VisibleWidth() const { return Overflows() ? width() - kMoreWidth - 2 : width(); }

void PoolStrip::Layout() {
  int height = 0;
  for (const PoolPanel* panel : panels_) height = std::max(height, panel->height());
  resize(width(), height + kPanelTop);
  rail_->resize(railWidth_, height + kPanelTop);
  // The button is pinned to the right edge at the strip's current width and raised above the rail.
  more_->setGeometry(width() - kMoreWidth - 1, kPanelTop, kMoreWidth, height);
  more_->setVisible(Overflows());
  more_->raise();
}

void PoolStrip::ShowPanel(const PoolPanel* panel) {
  for (QAction* entry : menu_->actions()) {
    // Entries are matched through the object name that AddPanel derived from the panel's ID, so
    // exactly the chosen panel's entry ends up checked.
    entry->setChecked(entry->objectName() == QStringLiteral("PoolAction_%1").arg(panel->ID()));
  }
  if (!Overflows()) {
    rail_->move(0, 0);
    return;
  }
  // The panel's place in the row, and the shift that brings it whole into the visible part.
  const int left = panel->x() - kPanelTop;
  const int right = panel->x() + panel->width() + kPanelTop;
  int shift = -rail_->x();
  // For example, with a visible width of 300 and the rail at x 0, a panel at x 400 and 80 wide
  // gives left 398 and right 482; shift becomes 182, so the rail moves to -182, clamped to between
  // 0 and railWidth_ - 300.
  if (left < shift) shift = left;
  if (right > shift + VisibleWidth()) shift = right - VisibleWidth();
  rail_->move(-std::clamp(shift, 0, std::max(0, railWidth_ - VisibleWidth())), 0);
}

}  // namespace kv
