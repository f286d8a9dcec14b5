/*
 * Paints a flat banner button by hand. Enter and leave events set hover_ and ask for a repaint.
 * paintEvent then draws, from hover_, isDown and isEnabled, the raised or sunken edges, the dotted
 * focus frame, the glyph and the caption.
 */
#include "ui/BannerButton.h"

#include <QIcon>
#include <QPainter>

namespace kv {

BannerButton::BannerButton(const QString& caption, const QPixmap& glyph, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setText(caption);
  setCursor(Qt::ArrowCursor);
  // Reached with Tab; a click leaves the focus where the administrator was working.
  setFocusPolicy(Qt::TabFocus);
}

QSize BannerButton::sizeHint() const { return {57, 40}; }

void BannerButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void BannerButton::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void BannerButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Shrunk by one pixel so that lines drawn on the right and bottom edges fall inside the widget.
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  if (isEnabled() && (hover_ || isDown())) {
    const bool down = isDown();
    p.fillRect(rect(), QColor(255, 255, 255, down ? 70 : 110));
    // On hover the upper-left edges are light and the lower-right ones dark, so the button looks
    // raised; pressing swaps the colours so it looks sunken.
    p.setPen(down ? QColor(108, 142, 164) : QColor(255, 255, 255));
    p.drawLine(frame.topLeft(), frame.topRight());
    p.drawLine(frame.topLeft(), frame.bottomLeft());
    p.setPen(down ? QColor(255, 255, 255) : QColor(108, 142, 164));
    p.drawLine(frame.bottomLeft(), frame.bottomRight());
    p.drawLine(frame.topRight(), frame.bottomRight());
  }
  if (hasFocus()) {
    p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    p.drawRect(frame.adjusted(1, 1, -1, -1));
  }
  // While pressed, the glyph and the caption move one pixel right and down.
  const int shift = isDown() ? 1 : 0;
  const QPixmap glyph = isEnabled() ? glyph_ : QIcon(glyph_).pixmap(glyph_.size(), QIcon::Disabled);
  // Centres the 16-pixel glyph; for a width of 57 its left edge is (57 - 16) / 2 = 20.
  p.drawPixmap((width() - 16) / 2 + shift, 3 + shift, glyph);
  p.setFont(font());
  p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : QColor(128, 128, 128));
  // The caption sits right below the glyph, clear of the banner's lower edge.
  const QRect textBox(shift, 18 + shift, width(), 18);
  p.drawText(textBox, Qt::AlignHCenter | Qt::AlignVCenter, text());
}

}  // namespace kv
