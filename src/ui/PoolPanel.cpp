/*
 * Draws a pool caption panel by hand, with its look depending on hover, selection and
 * transparency. Each setter stores its value and asks for a repaint. Enter and leave events switch
 * hover_. A left-button release inside the panel calls the click handler and passes selected_ by
 * reference. paintEvent then builds the fill, the frame, the selection dot and the caption from
 * transparent_, hover_ and selected_.
 */
#include "ui/PoolPanel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "ui/UiFonts.h"

namespace kv {

namespace {
// The hover fill and frame replace the configured colours while the pointer is over an unselected
// panel; the dot that marks the selection uses the same green as the hover frame.
const QColor kHoverFill(161, 207, 233);
const QColor kHoverFrame(121, 181, 46);
const QColor kSelectedDot(121, 181, 46);
}  // namespace

PoolPanel::PoolPanel(QWidget* parent) : QWidget(parent) {
  setFont(UiFontPoints(15));
  // No background of its own: the parent shows through wherever the panel draws nothing.
  setAutoFillBackground(false);
  setMouseTracking(true);
}

void PoolPanel::SetTransparent(bool on) {
  transparent_ = on;
  // repaint draws at once, while the colour setters only schedule a paint with update.
  repaint();
}

void PoolPanel::SetBackGroundColor(QColor color) {
  backGroundColor_ = color;
  update();
}

void PoolPanel::SetFrameColor(QColor color) {
  frameColor_ = color;
  update();
}

void PoolPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  const QFontMetrics metrics(font());
  // The width is the caption's advance plus 30, which leaves room for the selection dot; for
  // example, a caption 100 pixels wide with a font height of 20 gives a panel of 130 by 24.
  resize(metrics.horizontalAdvance(caption) + 30, metrics.height() + 4);
  update();
}

void PoolPanel::SetSelected(bool on) {
  selected_ = on;
  repaint();
}

void PoolPanel::Click() {
  // selected_ goes to the handler by reference, so the handler can change it; the next paint draws
  // the new state.
  if (onClick_) onClick_(*this, externalObject_, id_, selected_);
}

void PoolPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release that lands inside the panel counts, so pressing and then dragging off the
  // panel before releasing raises no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Click();
    update();
  }
  QWidget::mouseReleaseEvent(event);
}

void PoolPanel::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void PoolPanel::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void PoolPanel::paintEvent(QPaintEvent*) {
  // Keeps a nested paint of the same panel from starting while one is in progress.
  if (painting_) return;
  painting_ = true;
  QPainter p(this);
  const int w = width();
  const int h = height();
  QBrush brush(backGroundColor_);
  QColor pen = frameColor_;
  // Transparent and not hovered: Qt has already painted the parent beneath the panel.
  if (transparent_ && !hover_) brush = Qt::NoBrush;
  // A selected panel keeps its own colours under the pointer; only an unselected one takes the
  // hover look.
  if (hover_ && !selected_) {
    brush = QBrush(kHoverFill);
    pen = kHoverFrame;
  }
  p.fillRect(rect(), brush);
  if (!transparent_ || hover_) {
    p.setPen(pen);
    // The frame is drawn at w - 1 and h - 1 so that its right and bottom edges fall inside the
    // widget.
    p.drawRect(0, 0, w - 1, h - 1);
  }
  if (!caption_.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    // When selected, a 14-pixel dot is centred vertically at x 3 and the caption starts
    // left-aligned at x 20; otherwise the caption is centred across the full width.
    if (selected_) {
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(kSelectedDot);
      p.setBrush(kSelectedDot);
      p.drawEllipse(QRect(3, h / 2 - 7, 14, 14));
      p.restore();
      p.drawText(QRect(20, 1, w - 20, h - 1), Qt::AlignLeft | Qt::AlignTop, caption_);
    } else {
      p.drawText(QRect(3, 1, w - 3, h - 1), Qt::AlignHCenter | Qt::AlignTop, caption_);
    }
  }
  painting_ = false;
}

}  // namespace kv
