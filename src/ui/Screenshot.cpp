/*
 * Renders documentation pictures from a real running service. It writes a throwaway program folder
 * with a loopback-only configuration and pool definitions, loads a ServiceHost from it and opens
 * the main window. Once the first pool page exists, it connects the demonstration workstations
 * over TCP and waits for the connection list to fill. It grabs the main window on both tabs, then
 * rewrites the server parameters and grabs the settings dialog on both of its tabs. Each grab is
 * framed by Framed, saved by Save, and its result is folded into the exit status.
 */
#include "ui/Screenshot.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "core/ConfigStore.h"
#include "net/ServiceHost.h"
#include "ui/DemoWorkstation.h"
#include "ui/EventWait.h"
#include "ui/Glyphs.h"
#include "ui/LinkGridLoader.h"
#include "ui/Manform.h"
#include "ui/SystemSet.h"
#include "ui/UiFonts.h"
#include "ui/UiText.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

// Holds two pools: P01 with fixed kinds and node counts, and P02 with a description and one
// product. The text is written unchanged to cfg/pools.json.
constexpr char kDemoPools[] = R"({ "pools": [
  { "id": "P01", "serial": "SN-0001",
    "fixed": [ { "kind": "QD", "nodes": 20 }, { "kind": "QS", "nodes": 5 } ] },
  { "id": "P02", "serial": "SN-0002",
    "description": "*{SA|造价审计|专业版\u0001SB|结算审核|标准版}#{SH|审核\u0001#B|报表}${QA|2003-2008国标清单\u0001QB|2013国标清单}%{QA|TJ|土建\u0001QA|ZS|装饰\u0001QB|AZ|安装}",
    "products": [ { "code": "SA", "nodes": 30, "info": "{SA\u0001P02\u0001SN-0002\u0001专业版\u00010\u0001SH\u0001QATJZS}" } ] } ] })";

// The codes field may hold several codes separated by \001, as the third station shows.
struct DemoStation {
  const char* ip;
  const char* host;
  const char* mac;
  const char* codes;    // asked for with ConnectS
  const char* connect;  // the product connected to in pool P01, or empty
};

constexpr DemoStation kStations[] = {
    {"127.0.0.11", "PC-ZHANGWEI", "00-1A-2B-3C-4D-01", "QD", "QD"},
    {"127.0.0.12", "PC-LIXIN", "00-1A-2B-3C-4D-02", "QD", ""},
    {"127.0.0.13", "PC-WANGFANG", "00-1A-2B-3C-4D-03", "QD\001QS", "QD"},
    {"127.0.0.14", "PC-ZHAOLEI", "00-1A-2B-3C-4D-04", "QS", "QS"},
};
// This password is written for P01 and sent with each Connect.
constexpr char kDemoPassword[] = "demo";

// Gives every wait in this file the same limit, 10000, passed to ProcessEventsUntil.
bool WaitFor(const std::function<bool()>& done) { return ProcessEventsUntil(done, 10000); }

// The configuration of the demonstration: loopback only, captions, a password and allow-list.
bool WriteDemoHome(const fs::path& home, int tcpPort) {
  ConfigStore config(home);
  const std::string port = std::to_string(tcpPort);
  // The && chain stops at the first failed write, and later writes are skipped.
  bool ok =
      config.WriteServerParameter("0", port, 5, "127.0.0.1", "P01", ToGbk("造价网络服务")).ok() &&
      config.WriteServerParameter("0", port, 5, "127.0.0.1", "P02", ToGbk("审计结算")).ok() &&
      config.WriteServerPassword("P01", kDemoPassword).ok();
  std::vector<std::string> macs;
  for (const DemoStation& station : kStations) macs.emplace_back(station.mac);
  // The allow-list of P01 receives the MAC of each demonstration station.
  ok = ok && config.WriteMacList("P01", macs).ok();
  std::ofstream(home / "cfg" / "pools.json") << kDemoPools;
  return ok;
}

std::vector<std::unique_ptr<DemoWorkstation>> StartStations(int tcpPort) {
  std::vector<std::unique_ptr<DemoWorkstation>> stations;
  for (const DemoStation& demo : kStations) {
    auto station = DemoWorkstation::Connect(demo.ip, "127.0.0.1", tcpPort);
    // A station that fails to connect is left out, so fewer may run.
    if (!station) continue;
    station->Ask(ConnectSCommand(demo.host, demo.mac, demo.codes));
    // Every station sends ConnectS with its codes; only a station with a non-empty connect field
    // then sends Connect, always for P01 and with the demonstration password.
    if (*demo.connect) station->Ask(ConnectCommand(demo.connect, "P01", demo.mac, kDemoPassword));
    stations.push_back(std::move(station));
  }
  return stations;
}

// Counts the rows below the header rows whose code cell holds either of the two values compared;
// the caller uses this count to tell when the list has filled.
int ClientRows(const QTableWidget& grid) {
  int rows = 0;
  for (int row = kLinkHeaderRows; row < grid.rowCount(); ++row) {
    const QString code = CellText(grid, row, kLinkCodeColumn);
    rows += code == QLatin1String("4000") || code == QLatin1String("3000");
  }
  return rows;
}

// The client area inside a drawn title bar and border, as the desktop would frame it.
QImage Framed(const QPixmap& client, const QString& title) {
  constexpr int kBar = 30;
  // The image adds a 1-pixel border on each side, a 30-pixel bar on top and 1 pixel below; for
  // example, an 800 by 600 client gives an 802 by 631 image.
  QImage image(client.width() + 2, client.height() + kBar + 1, QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bar(0, 0, 0, kBar);
  bar.setColorAt(0, QColor(70, 130, 190));
  bar.setColorAt(1, QColor(38, 94, 156));
  p.fillRect(image.rect(), QColor(38, 94, 156));
  p.fillRect(QRect(0, 0, image.width(), kBar), bar);
  p.drawPixmap(8, 7, AppIcon().pixmap(16, 16));
  p.setPen(Qt::white);
  p.setFont(UiFontPixels(13, true));
  // The title's rectangle stops 100 pixels short of the right edge, leaving room for the drawn
  // minimize and close marks.
  p.drawText(QRect(30, 0, image.width() - 100, kBar), Qt::AlignVCenter | Qt::AlignLeft, title);
  p.setPen(QPen(Qt::white, 1.6));
  const int right = image.width();
  p.drawLine(right - 58, 16, right - 46, 16);  // minimize
  p.drawLine(right - 24, 9, right - 12, 21);   // close
  p.drawLine(right - 24, 21, right - 12, 9);
  p.drawPixmap(1, kBar, client);
  return image;
}

bool Save(const QImage& image, const fs::path& file) {
  const bool saved = image.save(QString::fromStdString(file.string()), "PNG");
  // Each file is reported on standard error, whether or not it was written.
  std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", file.string().c_str());
  return saved;
}

}  // namespace

int RenderScreenshots(const fs::path& dir) {
  // QTemporaryDir deletes the folder when temp goes out of scope at return.
  QTemporaryDir temp;
  std::error_code ec;
  // An error here does not stop the run; Save reports each file that cannot then be written.
  fs::create_directories(dir, ec);
  const fs::path home = temp.path().toStdString();
  // A port of 0 means no free port was found, and the run stops.
  const int tcpPort = FreeLoopbackTcpPort();
  if (!temp.isValid() || tcpPort == 0 || !WriteDemoHome(home, tcpPort)) {
    std::fprintf(stderr, "kvserver: cannot prepare the demonstration folder\n");
    return 1;
  }
  auto host = std::make_unique<ServiceHost>(ServiceOptions{home, std::nullopt});
  if (const Status status = host->Load(); !status) {
    std::fprintf(stderr, "kvserver: %s\n", status.error().c_str());
    return 1;
  }
  // The window takes over the host and starts it; the pool page "Server_0" exists only after that.
  Tf_manform window(std::move(host), home);
  // Nobody can answer a message box offscreen: its text goes to standard error instead.
  QTimer boxCloser;
  // Polls every 100 ms, so a box raised anywhere in the run is accepted within that time.
  QObject::connect(&boxCloser, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "kvserver: %s\n", box->text().toUtf8().constData());
      box->accept();
    }
  });
  boxCloser.start(100);
  window.show();
  QWidget* page = nullptr;
  if (!WaitFor([&] { return (page = window.findChild<QWidget*>(QStringLiteral("Server_0"))); })) {
    std::fprintf(stderr, "kvserver: the service did not start\n");
    return 1;
  }
  auto* grid = page->findChild<QTableWidget*>(QStringLiteral("LinkGrid"));
  const auto stations = StartStations(tcpPort);
  // Five equals the number of product requests the stations make (1 + 1 + 2 + 1); if the wait runs
  // out, the pictures are still taken.
  WaitFor([&] { return ClientRows(*grid) == 5; });
  // One more pass of the event loop lets pending paints finish before the grab.
  QApplication::processEvents();
  bool ok = Save(Framed(window.grab(), window.windowTitle()), dir / "kvserver-main.png");
  auto* pagers = page->findChild<QTabWidget*>(QStringLiteral("Pagers"));
  // Tab 0 is the application list; the code then switches back to tab 1 so the window ends in its
  // earlier state.
  pagers->setCurrentIndex(0);
  QApplication::processEvents();
  ok &= Save(Framed(window.grab(), window.windowTitle()), dir / "kvserver-apps.png");
  pagers->setCurrentIndex(1);

  // Values as an administrator would have them; the running demonstration is not affected,
  // as server parameters apply at the next start.
  ConfigStore config(home);
  // Written before the dialog is built, because the dialog reads the server parameters as it is
  // constructed.
  config.WriteServerParameter("5000", "6000", 1, "192.168.1.10", "P01", ToGbk("造价网络服务"));
  Tf_SystemSet dialog(config, "P01", &window);
  dialog.show();
  QApplication::processEvents();
  ok &= Save(Framed(dialog.grab(), dialog.windowTitle()), dir / "kvserver-settings.png");
  // Tab 1 of the dialog holds the password and the MAC list.
  dialog.findChild<QTabWidget*>(QStringLiteral("aopgControl"))->setCurrentIndex(1);
  QApplication::processEvents();
  ok &= Save(Framed(dialog.grab(), dialog.windowTitle()), dir / "kvserver-settings-mac.png");
  dialog.reject();
  // The exit status is 0 only when all four pictures were saved.
  return ok ? 0 : 1;
}

}  // namespace kv
