// The pictures of the window, drawn at run time: the banner, the toolbar glyphs, the remove glyph
// of the MAC list and the application's icon. Nothing is loaded from files.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace kv {

enum class ToolGlyph { Start, Stop, Refresh, Settings, Exit };

// A 16 x 16 toolbar glyph.
QPixmap ToolbarGlyph(ToolGlyph glyph);
// The banner across the top of the main window.
QPixmap BannerPicture(QSize size);
// The remove glyph of the MAC list (16 x 16).
QPixmap RemoveGlyph();
// The application's icon (window and tray), in 16, 32 and 48 pixels.
QIcon AppIcon();

}  // namespace kv
