// kvserver-screenshots: the pictures of the README. It starts a demonstration service with its
// own window in a temporary program folder, lets workstations talk to it over loopback, and
// writes the pictures into DIR. Offscreen by default; with QT_QPA_PLATFORM=xcb the windows show
// on the X display (tests/ui/x11_screenshots.sh runs it under Xvfb with a window manager).
//   kvserver-screenshots DIR
#include <QApplication>
#include <cstdio>

#include "shots/Screenshot.h"
#include "ui/Glyphs.h"
#include "ui/MessageBoxes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kvserver-screenshots DIR\n", stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallyra专家服务管理器"));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(kv::AppIcon());
  kv::InstallChineseTranslations();
  return kv::RenderScreenshots(argv[1]);
}
