/*
 * Builds the window's fonts from whichever families of a fixed wanted list are installed, in list
 * order. Each font getter starts from that list and then sets size and weight; WindowFont is the
 * 11-pixel case.
 */
#include "ui/UiFonts.h"

#include <QFontDatabase>

namespace kv {

QStringList UiFontFamilies() {
  static const QStringList kWanted = {"Noto Sans CJK SC",    "Source Han Sans SC",
                                      "WenQuanYi Zen Hei",   "WenQuanYi Micro Hei",
                                      "Droid Sans Fallback", "Tahoma"};
  QStringList found;
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : kWanted) {
    // The match ignores letter case, but the wanted spelling is the one kept. With none installed
    // the list is empty and the font keeps Qt's default family.
    if (installed.contains(family, Qt::CaseInsensitive)) found << family;
  }
  return found;
}

static QFont PreferredFont() {
  QFont font;
  const QStringList families = UiFontFamilies();
  if (!families.isEmpty()) font.setFamilies(families);
  return font;
}

QFont UiFontPixels(int pixels, bool bold) {
  QFont font = PreferredFont();
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QFont UiFontPoints(int points, bool bold) {
  QFont font = PreferredFont();
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

QFont WindowFont() { return UiFontPixels(11); }

}  // namespace kv
