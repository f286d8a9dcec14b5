// Fonts of the window. The captions were laid out for Tahoma and SimSun, which Linux desktops
// rarely have; a CJK sans family of the same weight takes both roles, so that Latin and Chinese
// text share one metric. Families are tried in order; Qt falls back further by itself.
#pragma once

#include <QFont>
#include <QStringList>

namespace kv {

// The preferred families, best first.
QStringList UiFontFamilies();

// The window font (Tahoma, 11 pixels high, in the original layout).
QFont WindowFont();
// A font of the preferred families, `pixels` high.
QFont UiFontPixels(int pixels, bool bold = false);
// A font of the preferred families, `points` in size.
QFont UiFontPoints(int points, bool bold = false);

}  // namespace kv
