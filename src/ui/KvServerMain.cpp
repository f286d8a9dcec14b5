/*
 * Runs the windowed server. It first checks that a display exists, then creates the QApplication
 * and parses the command line. Unless an install switch is given, it stops when another instance
 * already holds the lock. It then loads the service host, hands it to the main window and runs the
 * event loop. Terminate signals and session-end requests both lead to
 * MainWindow::WMQueryEndSession.
 */
#include "ui/KvServerMain.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <memory>

#include "service/ServiceHost.h"
#include "ui/Glyphs.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/SingleInstance.h"
#include "ui/TermSignalWatcher.h"

namespace kv {

namespace {

const char kUsage[] = "usage: kvserver [--home DIR] [--pools FILE] [-install | -uninstall]\n";

bool IsInstallSwitch(const QString& arg) {
  // A switch starts with '-', '/' or '\' and is compared without letter case, so "/Install" and
  // "-UNINSTALL" both count.
  if (arg.size() < 2 || !QStringLiteral("-/\\").contains(arg[0])) return false;
  const QString name = arg.mid(1);
  return name.compare(QLatin1String("INSTALL"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("UNINSTALL"), Qt::CaseInsensitive) == 0;
}

std::filesystem::path ToPath(const QString& text) {
  return std::filesystem::path(text.toStdString());
}

}  // namespace

std::optional<KvServerArgs> ParseKvServerArgs(const QStringList& arguments,
                                              const std::filesystem::path& defaultHome,
                                              QString& error) {
  KvServerArgs args;
  args.home = defaultHome;
  // Starts at 1 to skip the program name. Install switches are accepted here but not recorded in
  // the result.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    // A --home or --pools given as the last argument has no value; it falls through to the
    // unexpected-argument error.
    if (arg == QLatin1String("--home") && hasValue) {
      args.home = ToPath(arguments[++i]);
    } else if (arg == QLatin1String("--pools") && hasValue) {
      args.pools = ToPath(arguments[++i]);
    } else if (arg == QLatin1String("--screenshot")) {
      error = QStringLiteral("kvserver: the pictures are made by kvserver-screenshots DIR");
      return std::nullopt;
    } else if (!IsInstallSwitch(arg)) {
      error = QStringLiteral("kvserver: unexpected argument: ") + arg;
      return std::nullopt;
    }
  }
  return args;
}

int RunKvServer(int argc, char** argv) {
  // Without a display Qt would abort with a long plugin message: say what to do instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs(
        "kvserver: no display to show the window on (DISPLAY is not set).\n"
        "kvserver: run kvserverd, the same service without a window, on this machine.\n",
        stderr);
    return 1;
  }
  // QApplication removes the Qt options it recognises from argc and argv, so the switch is looked
  // for before the application is created.
  const bool installSwitch = HasInstallSwitch(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallyra专家服务管理器"));
  QApplication::setQuitOnLastWindowClosed(false);  // the window lives on in the tray
  QApplication::setWindowIcon(AppIcon());
  if (!InstallChineseTranslations()) {
    std::fprintf(stderr,
                 "kvserver: Qt's Chinese translations are not installed; "
                 "message box buttons stay in English\n");
  }

  QString error;
  const std::optional<KvServerArgs> args = ParseKvServerArgs(
      QCoreApplication::arguments(), ToPath(QCoreApplication::applicationDirPath()), error);
  if (!args) {
    std::fprintf(stderr, "%s\n%s", error.toUtf8().constData(), kUsage);
    return 2;
  }
  SingleInstance instance;
  // With an install switch the single-instance lock is skipped, so the switch runs even while a
  // server window is open.
  if (!installSwitch && !instance.Acquire()) {
    ShowStartupInfo(QStringLiteral("Tallyra专家服务管理器正在运行"));
    return 0;
  }
  auto host = std::make_unique<ServiceHost>(ServiceOptions{args->home, args->pools});
  if (const Status status = host->Load(); !status) {
    ShowStartupInfo(QString::fromStdString(status.error()));
    return 1;
  }
  // A missing pool file is not fatal: the server starts without pools and only warns on stderr.
  if (host->NoPoolFile()) {
    std::fprintf(stderr, "kvserver: no pool file found; serving no pools\n");
  }
  for (const std::string& warning : host->LoadWarnings()) {
    std::fprintf(stderr, "kvserver: %s\n", warning.c_str());
  }
  // The window takes over the host. The watcher is declared after the window, so it is destroyed
  // first and its connection never outlives the window.
  MainWindow window(std::move(host), args->home);
  TermSignalWatcher term;
  QObject::connect(&term, &TermSignalWatcher::Terminated, &window,
                   [&window] { window.WMQueryEndSession(); });
#if QT_CONFIG(sessionmanager)
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.WMQueryEndSession(); });
#endif
  window.show();
  return app.exec();
}

}  // namespace kv
