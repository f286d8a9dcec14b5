/*
 * Takes a window's picture in one of two ways. On an X11 display it settles the event loop and
 * reads the screen area under the window's frame. Elsewhere it grabs the widget itself and wraps
 * it in a title bar and border drawn by Framed.
 */
#include "shots/ShotCapture.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "shots/EventWait.h"
#include "ui/Glyphs.h"
#include "ui/UiFonts.h"

namespace kv {

namespace {

// The client area inside a drawn title bar and border, as a desktop would frame it.
QImage Framed(const QPixmap& client, const QString& title) {
  // Example: an 800×600 client gives an 802×631 image, with one pixel of border left, right and
  // below, and a 30-pixel bar above.
  constexpr int kBar = 30;
  QImage image(client.width() + 2, client.height() + kBar + 1, QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bar(0, 0, 0, kBar);
  bar.setColorAt(0, QColor(70, 130, 190));
  bar.setColorAt(1, QColor(38, 94, 156));
  // The whole image is first filled in the border colour; the bar and the client are then painted
  // over it.
  p.fillRect(image.rect(), QColor(38, 94, 156));
  p.fillRect(QRect(0, 0, image.width(), kBar), bar);
  p.drawPixmap(8, 7, AppIcon().pixmap(16, 16));
  p.setPen(Qt::white);
  p.setFont(UiFontPixels(13, true));
  // The title starts right of the 16-pixel icon at x = 8 and ends 100 pixels short of the edge,
  // clear of the drawn buttons.
  p.drawText(QRect(30, 0, image.width() - 100, kBar), Qt::AlignVCenter | Qt::AlignLeft, title);
  p.setPen(QPen(Qt::white, 1.6));
  const int right = image.width();
  p.drawLine(right - 58, 16, right - 46, 16);  // minimize
  p.drawLine(right - 24, 9, right - 12, 21);   // close
  p.drawLine(right - 24, 21, right - 12, 9);
  p.drawPixmap(1, kBar, client);
  return image;
}

}  // namespace

bool OnRealDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void Settle(int ms) {
  // The condition never holds, so the loop always runs for the full `ms`.
  ProcessEventsUntil([] { return false; }, ms);
}

QImage Capture(QWidget& window) {
  if (!OnRealDisplay()) return Framed(window.grab(), window.windowTitle());
  // Gives the window manager time to frame and map the window before its frame geometry is read.
  Settle(400);
  const QRect frame = window.frameGeometry();
  QScreen* screen = window.screen();
  return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

bool Save(const QImage& image, const std::filesystem::path& file) {
  // A null image fails without trying to write; success and failure are both logged.
  const bool saved = !image.isNull() && image.save(QString::fromStdString(file.string()), "PNG");
  std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", file.string().c_str());
  return saved;
}

}  // namespace kv
