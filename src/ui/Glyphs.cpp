/*
 * Draws every picture of the window with QPainter into a fresh pixmap: the toolbar glyphs on
 * transparent 16 x 16 canvases, the banner with its gradient, node network and title, the remove
 * glyph, and the application icon at three sizes. Each public function makes its own pixmap and
 * painter, so calls share no state. The helpers in the anonymous namespace draw in 16-pixel
 * coordinates on the painter they are given.
 */
#include "ui/Glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/UiFonts.h"

namespace kv {

namespace {

// A new QPixmap has undefined contents, so it is filled with transparent to let the corners around
// a glyph show through.
QPixmap EmptyPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A shaded disc almost filling the 16 x 16 canvas; the gradient's bright spot sits up and left of
// the centre (8, 8), and the outline is a darker shade of the fill.
void DrawDisc(QPainter& p, QColor fill) {
  QRadialGradient shade(QPointF(6, 5), 10);
  shade.setColorAt(0, fill.lighter(150));
  shade.setColorAt(1, fill);
  p.setPen(QPen(fill.darker(140), 1));
  p.setBrush(shade);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

void DrawStart(QPainter& p) {
  DrawDisc(p, QColor(46, 160, 67));
  QPolygonF play;
  play << QPointF(6.2, 4.8) << QPointF(11.6, 8) << QPointF(6.2, 11.2);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(play);
}

void DrawStop(QPainter& p) {
  DrawDisc(p, QColor(206, 56, 48));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(5.2, 5.2, 5.6, 5.6));
}

void DrawRefresh(QPainter& p) {
  const QColor blue(28, 110, 190);
  p.setPen(QPen(blue, 2.0, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  const QRectF ring(3, 3, 10, 10);
  // Qt angles are in sixteenths of a degree, counter-clockwise from three o'clock. This arc runs
  // from 60 to 210 degrees and the next from 240 to 390 (30), leaving two 30-degree gaps where the
  // arrow heads sit.
  p.drawArc(ring, 60 * 16, 150 * 16);
  p.drawArc(ring, 240 * 16, 150 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(blue);
  QPolygonF head1;  // arrow head at the end of the upper arc, pointing down-left
  head1 << QPointF(1.0, 6.2) << QPointF(6.0, 6.2) << QPointF(3.2, 9.6);
  QPolygonF head2;  // and of the lower arc, pointing up-right
  head2 << QPointF(15.0, 9.8) << QPointF(10.0, 9.8) << QPointF(12.8, 6.4);
  p.drawPolygon(head1);
  p.drawPolygon(head2);
}

void DrawSettings(QPainter& p) {
  const QColor steel(84, 104, 128);
  QPainterPath gear;
  const QPointF c(8, 8);
  // Eight teeth, each a 3.2 x 3.0 rectangle above the origin, rotated by multiples of 45 degrees
  // about the centre. They reach from radius 7.2 down to 4.2, so each overlaps the body disc of
  // radius 5.
  for (int i = 0; i < 8; ++i) {
    QRectF tooth(-1.6, -7.2, 3.2, 3.0);
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(i * 45.0);
    gear.addPolygon(t.map(QPolygonF(tooth)));
  }
  gear.addEllipse(c, 5.0, 5.0);
  p.setPen(Qt::NoPen);
  p.setBrush(steel);
  // simplified() merges the overlapping teeth and disc into one outline, so the default odd-even
  // fill leaves no holes where they overlap.
  p.drawPath(gear.simplified());
  p.setBrush(Qt::white);
  p.drawEllipse(c, 2.0, 2.0);
}

void DrawExit(QPainter& p) {
  const QColor red(196, 48, 40);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(red, 2.0, Qt::SolidLine, Qt::RoundCap));
  // The arc runs 300 degrees starting at 120, leaving the gap from 60 to 120 at the top, where the
  // vertical stroke stands.
  p.drawArc(QRectF(2.5, 3.0, 11, 11), 120 * 16, 300 * 16);
  p.drawLine(QPointF(8, 1.8), QPointF(8, 8));
}

}  // namespace

QPixmap ToolbarGlyph(ToolGlyph glyph) {
  QPixmap pixmap = EmptyPixmap(16);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (glyph) {
    case ToolGlyph::Start:
      DrawStart(p);
      break;
    case ToolGlyph::Stop:
      DrawStop(p);
      break;
    case ToolGlyph::Refresh:
      DrawRefresh(p);
      break;
    case ToolGlyph::Settings:
      DrawSettings(p);
      break;
    case ToolGlyph::Exit:
      DrawExit(p);
      break;
  }
  return pixmap;
}

QPixmap BannerPicture(QSize size) {
  // No transparent fill is needed: the gradient covers the whole pixmap.
  QPixmap pixmap(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(246, 251, 255));
  sky.setColorAt(1, QColor(204, 229, 246));
  p.fillRect(pixmap.rect(), sky);
  // A faint network of nodes on the right, behind the title.
  const QPointF nodes[] = {{360, 20}, {410, 48}, {455, 16}, {505, 44}, {548, 22}, {590, 50}};
  p.setPen(QPen(QColor(160, 196, 222), 1.2));
  for (std::size_t i = 0; i + 1 < std::size(nodes); ++i) p.drawLine(nodes[i], nodes[i + 1]);
  p.setBrush(QColor(180, 212, 234));
  for (const QPointF& node : nodes) p.drawEllipse(node, 4, 4);
  p.setPen(QColor(24, 70, 120));
  p.setFont(UiFontPixels(17, true));
  // The box ends 12 pixels from the right edge and 6 above the bottom; for the 604 x 75 banner it
  // is 262 x 28 at (330, 41).
  const QRect titleBox(330, size.height() - 34, size.width() - 342, 28);
  p.drawText(titleBox, Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("Tallyra专家网络管理服务器"));
  return pixmap;
}

QPixmap RemoveGlyph() {
  QPixmap pixmap = EmptyPixmap(16);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(176, 40, 34), 1));
  p.setBrush(QColor(222, 72, 60));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
  p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
  return pixmap;
}

static QPixmap AppIconPixmap(int size) {
  QPixmap pixmap = EmptyPixmap(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn in a 32-unit coordinate system scaled to the requested size, so that at 16 every shape
  // is halved and at 48 enlarged by 1.5.
  p.scale(size / 32.0, size / 32.0);
  QLinearGradient body(0, 0, 0, 32);
  body.setColorAt(0, QColor(58, 138, 214));
  body.setColorAt(1, QColor(24, 84, 150));
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setBrush(QColor(236, 244, 252));
  for (int row = 0; row < 3; ++row) p.drawRoundedRect(QRectF(7, 6 + row * 7.5, 18, 5.5), 1.5, 1.5);
  p.setBrush(QColor(121, 181, 46));
  for (int row = 0; row < 3; ++row) p.drawEllipse(QPointF(21.5, 8.75 + row * 7.5), 1.6, 1.6);
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  // One pixmap per size lets QIcon pick the closest one for each use instead of scaling a single
  // picture.
  for (int size : {16, 32, 48}) icon.addPixmap(AppIconPixmap(size));
  return icon;
}

}  // namespace kv
