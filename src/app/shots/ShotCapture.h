// How kvserver-screenshots takes a picture of a window. On a real X display with a window
// manager the picture is the part of the screen that the window covers, frame and all; offscreen
// there is no frame, so the window's own picture is put inside a drawn title bar and border.
#pragma once

#include <QImage>
#include <filesystem>

class QWidget;

namespace kv {

// Whether windows show on a real display (X11), so that pictures come from the screen.
bool OnRealDisplay();

// Runs the event loop for `ms` milliseconds: the window manager frames and maps, Qt paints.
void Settle(int ms);

// The picture of top-level `window` as the desktop shows it.
QImage Capture(QWidget& window);

// Writes `image` as PNG; says so on standard error.
bool Save(const QImage& image, const std::filesystem::path& file);

}  // namespace kv
