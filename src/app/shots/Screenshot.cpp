/*
 * Builds the demonstration scenes for the screenshots. Each scene writes a pool file and server
 * parameters into a DemoHome temporary folder, opens a MainWindow over a ServiceHost loaded from
 * it, connects DemoWorkstation clients from distinct loopback addresses, and waits on the event
 * loop until the link grid lists them before saving pictures through Capture and Save.
 * TwoPoolScenes also drives the settings dialog and a message box, while ManyPoolScene fills the
 * fifth of six pools with fifty stations. RenderScreenshots runs the two scenes in order and stops
 * at the first that fails.
 */
#include "shots/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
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
#include "core/ProgramFolder.h"
#include "core/WireWords.h"
#include "service/ServiceHost.h"
#include "shots/DemoWorkstation.h"
#include "shots/EventWait.h"
#include "shots/ShotCapture.h"
#include "ui/LinkGridLoader.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"
#include "ui/UiText.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

// Two pools: P01 lists fixed kinds, and P02 gives a description and a products list instead.
constexpr char kTwoPools[] = R"({ "pools": [
  { "id": "P01", "serial": "SN-0001",
    "fixed": [ { "kind": "QD", "nodes": 20 }, { "kind": "QS", "nodes": 5 } ] },
  { "id": "P02", "serial": "SN-0002",
    "description": "*{SA|造价审计|专业版\u0001SB|结算审核|标准版}#{SH|审核\u0001#B|报表}${QA|2003-2008国标清单\u0001QB|2013国标清单}%{QA|TJ|土建\u0001QA|ZS|装饰\u0001QB|AZ|安装}",
    "products": [ { "code": "SA", "nodes": 30, "info": "{SA\u0001P02\u0001SN-0002\u0001专业版\u00010\u0001SH\u0001QATJZS}" } ] } ] })";

// Six pools. P05, which the many-station scene fills, has 60 QD nodes; the others have 20.
constexpr char kSixPools[] = R"({ "pools": [
  { "id": "P01", "serial": "SN-01", "fixed": [ { "kind": "QD", "nodes": 20 } ] },
  { "id": "P02", "serial": "SN-02", "fixed": [ { "kind": "QD", "nodes": 20 } ] },
  { "id": "P03", "serial": "SN-03", "fixed": [ { "kind": "QD", "nodes": 20 } ] },
  { "id": "P04", "serial": "SN-04", "fixed": [ { "kind": "QD", "nodes": 20 } ] },
  { "id": "P05", "serial": "SN-05", "fixed": [ { "kind": "QD", "nodes": 60 }, { "kind": "QS", "nodes": 5 } ] },
  { "id": "P06", "serial": "SN-06", "fixed": [ { "kind": "QD", "nodes": 20 } ] } ] })";

// One caption per pool in the order of kSixPools: index i names pool P0(i+1).
const char* const kSixCaptions[] = {"造价网络服务", "审计结算", "分公司清单计价",
                                    "安装工程",     "市政园林", "培训机房"};

struct DemoStation {
  const char* ip;
  const char* host;
  const char* mac;
  std::vector<std::string_view> codes;  // asked for with ConnectS
  const char* connect;                  // the product connected to in pool P01, or empty
};

// Each station's MAC is put on P01's MAC list in TwoPoolScenes. The codes asked for add up to five
// (1+1+2+1), the row count that scene waits for.
const DemoStation kStations[] = {
    {"127.0.0.11", "PC-ZHANGWEI", "00-1A-2B-3C-4D-01", {"QD"}, "QD"},
    {"127.0.0.12", "PC-LIXIN", "00-1A-2B-3C-4D-02", {"QD"}, ""},
    {"127.0.0.13", "PC-WANGFANG", "00-1A-2B-3C-4D-03", {"QD", "QS"}, "QD"},
    {"127.0.0.14", "PC-ZHAOLEI", "00-1A-2B-3C-4D-04", {"QS"}, "QS"},
};
constexpr char kDemoPassword[] = "demo";
constexpr int kManyStations = 50;

// Every wait in the scenes gives up after 15 seconds; the callers mostly go on and take the
// picture anyway.
bool WaitFor(const std::function<bool()>& done) { return ProcessEventsUntil(done, 15000); }

// A temporary program folder with the pool file; the service listens on loopback only.
struct DemoHome {
  QTemporaryDir dir;
  // Chosen once, when the home is made; 0 makes Write fail.
  int tcpPort = FreeLoopbackTcpPort();
  fs::path Path() const { return dir.path().toStdString(); }
  ConfigStore Config() const { return ConfigStore(Path()); }
  bool Write(const char* pools, const std::string& poolId, const char* caption) const {
    // Fails when the temporary folder could not be made or no port was found. The caption is
    // stored converted by ToGbk.
    const bool ok = dir.isValid() && tcpPort != 0 &&
                    Config()
                        .WriteServerParameter("0", std::to_string(tcpPort), 5, "127.0.0.1", poolId,
                                              ToGbk(QString::fromUtf8(caption)))
                        .ok();
    // The pool file is written even when the parameters failed; the result still reports the
    // failure.
    std::ofstream(PoolFilePath(Path())) << pools;
    return ok;
  }
};

std::unique_ptr<MainWindow> OpenWindow(const DemoHome& home) {
  auto host = std::make_unique<ServiceHost>(ServiceOptions{home.Path(), std::nullopt});
  if (const Status status = host->Load(); !status) {
    std::fprintf(stderr, "kvserver-screenshots: %s\n", status.error().c_str());
    return nullptr;
  }
  auto window = std::make_unique<MainWindow>(std::move(host), home.Path());
  window->show();
  // The page named "Server_0" appearing is taken as the sign that the service is up.
  if (!WaitFor(
          [&] { return window->findChild<QWidget*>(QStringLiteral("Server_0")) != nullptr; })) {
    std::fprintf(stderr, "kvserver-screenshots: the service did not start\n");
    return nullptr;
  }
  return window;
}

std::unique_ptr<DemoWorkstation> Station(const DemoHome& home, const std::string& ip,
                                         std::string_view host, std::string_view mac,
                                         const std::vector<std::string_view>& codes) {
  auto station = DemoWorkstation::Connect(ip, "127.0.0.1", home.tcpPort);
  if (station) {
    // The reply is not checked: a station whose request fails is still returned while its socket
    // is connected.
    station->Ask(wire::RequestCommand(
        wire::RequestText(wire::kConnectKeyword, host, mac, wire::JoinFields(codes))));
  }
  return station;
}

int ClientRows(const QTableWidget& grid) {
  int rows = 0;
  for (int row = kLinkHeaderRows; row < grid.rowCount(); ++row) {
    const QString code = CellText(grid, row, kLinkCodeColumn);
    // Counts only the rows whose code column holds one of these two values, starting below the
    // header rows.
    rows += code == QLatin1String("4000") || code == QLatin1String("3000");
  }
  return rows;
}

QTableWidget* LinkGridOf(QWidget& window, int pool) {
  QWidget* page = window.findChild<QWidget*>(QStringLiteral("Server_%1").arg(pool));
  return page ? page->findChild<QTableWidget*>(QStringLiteral("LinkGrid")) : nullptr;
}

// Answers the next modal box after taking its picture.
void CaptureNextBox(const fs::path& file, bool& ok) {
  // Runs 50 ms later from the event loop, so it must be scheduled before the call that shows the
  // box. `ok` is captured by reference and must outlive the callback. When no message box is modal
  // by then, nothing is saved and `ok` is left as it was.
  QTimer::singleShot(50, [file, &ok] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ok &= Save(Capture(*box), file);
      box->accept();
    }
  });
}

bool TwoPoolScenes(const fs::path& dir) {
  DemoHome home;
  std::vector<std::string> macs;
  for (const DemoStation& station : kStations) macs.emplace_back(station.mac);
  // P01 is the pool of the written parameters. P02 gets its own parameters on the same port, and
  // only P01 gets the password and the MAC list of all four stations.
  if (!home.Write(kTwoPools, "P01", "造价网络服务") ||
      !home.Config()
           .WriteServerParameter("0", std::to_string(home.tcpPort), 5, "127.0.0.1", "P02",
                                 ToGbk(QStringLiteral("审计结算")))
           .ok() ||
      !home.Config().WriteServerPassword("P01", kDemoPassword).ok() ||
      !home.Config().WriteMacList("P01", macs).ok()) {
    return false;
  }
  auto window = OpenWindow(home);
  if (!window) return false;
  // The stations stay connected as long as this vector lives, which is until the scene returns.
  std::vector<std::unique_ptr<DemoWorkstation>> stations;
  for (const DemoStation& demo : kStations) {
    auto station = Station(home, demo.ip, demo.host, demo.mac, demo.codes);
    // A station with an empty `connect` only sends its request and never connects to a product.
    if (station && *demo.connect) {
      station->Ask(wire::ConnectCommand(demo.connect, "P01", demo.mac, kDemoPassword));
    }
    if (station) stations.push_back(std::move(station));
  }
  // The picture is taken even when the five rows do not appear within the wait.
  WaitFor([&] { return ClientRows(*LinkGridOf(*window, 0)) == 5; });
  // A hint sent: its result, counted both ways, shows beside the send button.
  QWidget* page = window->findChild<QWidget*>(QStringLiteral("Server_0"));
  auto* hint = page ? page->findChild<QLineEdit*>(QStringLiteral("Edit1")) : nullptr;
  auto* send = page ? page->findChild<QPushButton*>(QStringLiteral("btnSendMsg")) : nullptr;
  if (!hint || !send) return false;
  hint->setText(QStringLiteral("服务器18:00重启，请保存文件"));
  send->click();
  Settle(250);  // the window renders at most ten views a second
  bool ok = Save(Capture(*window), dir / "kvserver-main.png");
  auto* pagers = window->findChild<QTabWidget*>(QStringLiteral("Pagers"));
  // Tab 0 is the application list; tab 1 is put back afterwards, so the window is left on it.
  pagers->setCurrentIndex(0);
  ok &= Save(Capture(*window), dir / "kvserver-apps.png");
  pagers->setCurrentIndex(1);

  // Values as an administrator would have them; the running demonstration is not affected, as
  // server parameters apply at the next start.
  ConfigStore config = home.Config();
  config.WriteServerParameter("5000", "6000", 1, "192.168.1.10", "P01", ToGbk("造价网络服务"));
  SettingsDialog dialog(config, "P01", QStringLiteral("造价网络服务"), window.get());
  dialog.show();
  ok &= Save(Capture(dialog), dir / "kvserver-settings.png");
  dialog.findChild<QTabWidget*>(QStringLiteral("aopgControl"))->setCurrentIndex(1);
  ok &= Save(Capture(dialog), dir / "kvserver-settings-mac.png");
  // Set up before ShowHint so that the timer is already pending when the box goes up, and it
  // answers the box.
  CaptureNextBox(dir / "kvserver-box.png", ok);
  ShowHint(&dialog, QStringLiteral("设置成功!"), BoxIcon::Information);
  // The dialog is only shown, never run, so reject just closes it.
  dialog.reject();
  return ok;
}

bool ManyPoolScene(const fs::path& dir) {
  DemoHome home;
  if (!home.Write(kSixPools, "P01", kSixCaptions[0])) return false;
  for (int i = 1; i < 6; ++i) {
    // i = 1..5 gives P02..P06, each captioned by kSixCaptions[i] and listening on the same port as
    // P01.
    const std::string id = "P0" + std::to_string(i + 1);
    home.Config().WriteServerParameter("0", std::to_string(home.tcpPort), 5, "127.0.0.1", id,
                                       ToGbk(QString::fromUtf8(kSixCaptions[i])));
  }
  auto window = OpenWindow(home);
  if (!window) return false;
  std::vector<std::unique_ptr<DemoWorkstation>> stations;
  for (int i = 0; i < kManyStations; ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string mac = "00-1A-2B-3C-5E-" + std::string(i + 1 < 10 ? "0" : "") + n;
    auto station =
        Station(home, "127.0.1." + n, "PC-" + std::string(i + 1 < 10 ? "0" : "") + n, mac, {"QD"});
    // Every fifth station (i = 0, 5, …, 45, ten in all) only sends its request; the other forty
    // connect to QD in P05 without a password.
    if (station && i % 5 != 0) station->Ask(wire::ConnectCommand("QD", "P05", mac, ""));
    if (station) stations.push_back(std::move(station));
  }
  // The fifth pool, chosen from the list behind the strip's "»" button.
  auto* fifth = window->findChild<QAction*>(QStringLiteral("PoolAction_4"));
  QTableWidget* grid = LinkGridOf(*window, 4);
  if (!fifth || !grid) return false;
  fifth->trigger();
  // Waits for all fifty stations, connected or not, to be listed before scrolling.
  WaitFor([&] { return ClientRows(*grid) == kManyStations; });
  Settle(250);
  // Scrolled to the bottom so the picture shows the end of the long list.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  return Save(Capture(*window), dir / "kvserver-many.png");
}

}  // namespace

int RenderScreenshots(const fs::path& dir) {
  std::error_code ec;
  // A failure to create the folder is ignored here; it shows up as failed saves.
  fs::create_directories(dir, ec);
  // The many-pool scene runs only when the two-pool scene succeeded.
  const bool ok = TwoPoolScenes(dir) && ManyPoolScene(dir);
  if (!ok) std::fprintf(stderr, "kvserver-screenshots: not every picture was written\n");
  return ok ? 0 : 1;
}

}  // namespace kv
