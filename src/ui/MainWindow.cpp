/*
 * Builds and drives the server's fixed-size main window: a drawn banner, a strip of pool panels,
 * five toolbar buttons, one page per pool, a status line and a tray icon. The host is given
 * bridge_ as its observer. The window's handlers PageChanged, ListenStateChanged, ScanEnded,
 * AlertChanged and Notify update the cached status fields and the pages. The service opens on the
 * first show, not in the constructor, and the panels' click handler keeps one page visible.
 * Closing only minimises; EndProcess ends the process, reached from the exit button, the tray or
 * the end of the session.
 */
#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "admin/WebAdmin.h"
#include "core/Actor.h"
#include "ui/BannerButton.h"
#include "ui/Glyphs.h"
#include "ui/MessageBoxes.h"
#include "ui/PoolPage.h"
#include "ui/PoolPanel.h"
#include "ui/PoolStrip.h"
#include "ui/SettingsDialog.h"
#include "ui/TrayIcon.h"
#include "ui/UiFonts.h"
#include "ui/UiText.h"

namespace kv {

namespace {

constexpr int kClientWidth = 604;
constexpr int kClientHeight = 466;
// The pages start right below the banner.
constexpr int kBannerHeight = 75;
// The status line sits in the row of the page tabs, right of them.
const QRect kStatusPlace(200, kClientHeight - 23, kClientWidth - 204, 21);

const QColor kPanelFill(199, 228, 246);
const QColor kPanelFrame(108, 142, 164);

struct ButtonPlace {
  const char* name;
  const char* caption;
  ToolGlyph glyph;
  int left, top, width, height;
  const char* tip;  // the shortcut is added to it
  QKeyCombination keys;
};

// BuildToolbar takes the buttons by position, so these entries must stay in this order: start,
// stop, refresh, settings, exit.
const ButtonPlace kButtons[] = {
    {"stnqd", "启动", ToolGlyph::Start, 8, 36, 57, 40, "开始监听TCP端口", Qt::ALT | Qt::Key_Q},
    {"stntz", "停止", ToolGlyph::Stop, 71, 39, 57, 37, "停止监听TCP端口", Qt::ALT | Qt::Key_T},
    {"stnsx", "刷 新", ToolGlyph::Refresh, 134, 35, 57, 40, "立即开始一次刷新扫描",
     QKeyCombination(Qt::Key_F5)},
    {"stnsz", "设 置", ToolGlyph::Settings, 197, 36, 57, 40, "端口、服务名称、密码和MAC地址",
     Qt::ALT | Qt::Key_S},
    {"stntc", "退 出", ToolGlyph::Exit, 260, 36, 57, 40, "退出服务程序", Qt::ALT | Qt::Key_X},
};

}  // namespace

MainWindow::MainWindow(std::unique_ptr<ServiceHost> host, const std::filesystem::path& home,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      bridge_(*this, *this),
      host_(std::move(host)),
      home_(home),
      config_(home) {
  setObjectName(QStringLiteral("f_manform"));
  setWindowTitle(QStringLiteral("Tallyra专家网络管理服务器(V2016.02.18)"));
  setWindowIcon(AppIcon());
  setFixedSize(kClientWidth, kClientHeight);
  setFont(WindowFont());
  QPalette background = palette();
  // The window background takes the palette's highlighted-text colour.
  background.setColor(QPalette::Window, palette().color(QPalette::HighlightedText));
  setPalette(background);
  setAutoFillBackground(true);
  // The window property by which other programs recognise the server's window.
  setProperty("Qxs_Single_Server", 1);

  auto* BgImg = new QLabel(this);
  BgImg->setObjectName(QStringLiteral("BgImg"));
  BgImg->setGeometry(0, 0, kClientWidth, kBannerHeight);
  BgImg->setPixmap(BannerPicture(QSize(kClientWidth, kBannerHeight)));
  strip_ = new PoolStrip(this);  // above the banner, beneath the toolbar
  strip_->resize(kClientWidth, 0);
  // Indexes outside the built panels are ignored.
  connect(strip_, &PoolStrip::PoolChosen, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(poolPanels_.size())) poolPanels_[index]->Click();
  });
  BuildToolbar();
  lbStatus = new QLabel(this);
  lbStatus->setObjectName(QStringLiteral("lbStatus"));
  lbStatus->setGeometry(kStatusPlace);
  lbStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbStatus->setFont(UiFontPixels(11));
  // Ctrl+Tab and Ctrl+PageDown move to the next pool, and the shifted and PageUp forms to the
  // previous one. Ctrl+Shift+Tab is listed both as Backtab and as Tab, since Qt reports Shift+Tab
  // as Backtab.
  const struct {
    QKeySequence keys;
    int step;
  } kPoolKeys[] = {{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                   {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                   {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                   {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
  for (const auto& [keys, step] : kPoolKeys) {
    auto* shortcut = new QShortcut(keys, this);
    // step = step copies the structured binding, which a lambda cannot capture directly before
    // C++20.
    connect(shortcut, &QShortcut::activated, this, [this, step = step] { SelectPoolBy(step); });
  }

  tray_ = new TrayIcon(this);
  connect(tray_, &TrayIcon::RestoreRequested, this, [this] { RestoreClicked(); });
  connect(tray_, &TrayIcon::ExitRequested, this, [this] { ExitClicked(); });
  // Set last: the observer handlers call UpdateStatus, which uses tray_ and lbStatus, and both
  // exist by now.
  host_->SetObserver(&bridge_);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildToolbar() {
  const QFont captionFont = UiFontPixels(14);
  std::vector<BannerButton*> buttons;
  for (const ButtonPlace& place : kButtons) {
    auto* button =
        new BannerButton(QString::fromUtf8(place.caption), ToolbarGlyph(place.glyph), this);
    button->setObjectName(QLatin1String(place.name));
    button->setGeometry(place.left, place.top, place.width, place.height);
    button->setFont(captionFont);
    button->setShortcut(QKeySequence(place.keys));
    // The tooltip adds the shortcut in the platform's own notation, for example the start tip
    // followed by Alt+Q.
    button->setToolTip(QStringLiteral("%1（%2）")
                           .arg(QString::fromUtf8(place.tip),
                                button->shortcut().toString(QKeySequence::NativeText)));
    buttons.push_back(button);
  }
  // The positions follow the order of kButtons.
  startButton_ = buttons[0];
  stopButton_ = buttons[1];
  refreshButton_ = buttons[2];
  settingsButton_ = buttons[3];
  exitButton_ = buttons[4];
  connect(startButton_, &QAbstractButton::clicked, this,
          [this] { host_->StartListening(Actor::Window()); });
  connect(stopButton_, &QAbstractButton::clicked, this,
          [this] { host_->StopListening(Actor::Window()); });
  connect(refreshButton_, &QAbstractButton::clicked, this, [this] { RefreshClicked(); });
  connect(settingsButton_, &QAbstractButton::clicked, this, [this] { SettingsClicked(); });
  connect(exitButton_, &QAbstractButton::clicked, this, [this] { ExitClicked(); });
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centred only on the first show; later shows, such as restoring from the tray, keep the place
  // where the window was left.
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
      move(screen->availableGeometry().center() - rect().center());
    }
  }
  // Runs on every show; FormShow acts only once, guarded by poolsToLoad_.
  FormShow();
}

void MainWindow::FormShow() {
  if (!poolsToLoad_) return;
  poolsToLoad_ = false;
  // A listener that fails is reported through Notify; the panels are then not built, and the
  // window says in their place why it stays empty.
  const Status status = host_->Open();
  // On success the pool pages and the web page are started; on failure neither is, and the window
  // shows the reason instead.
  if (status) {
    ShowPools();
    StartWebPage();
  } else {
    ShowStartFailure(status);
  }
  UpdateStatus();
}

void MainWindow::StartWebPage() {
  web_ = std::make_unique<WebAdmin>(*host_, home_);
  web_->Start();
  // The web page's state message, whether it runs or not, goes to stderr.
  std::fprintf(stderr, "kvserver: web page: %s\n", web_->State().message.c_str());
}

void MainWindow::ShowStartFailure(const Status& status) {
  const ServerSettings& settings = host_->Settings();
  QString detail;
  // Each of the four port errors adds a line naming the port from the settings; any other error
  // shows only its own message.
  if (status.code() == ErrorCode::kTcpPortInUse) {
    detail = QStringLiteral("TCP端口 %1（地址 %2）已被其他程序占用或无法监听。")
                 .arg(settings.AppTcpPort)
                 .arg(FromGbk(settings.AppServerIp));
  } else if (status.code() == ErrorCode::kUdpPortInUse) {
    detail = QStringLiteral("UDP端口 %1 已被其他程序占用。").arg(settings.AppUdpPort);
  } else if (status.code() == ErrorCode::kTcpPortDenied) {
    detail =
        QStringLiteral("TCP端口 %1 小于1024，本程序没有监听它的权限。").arg(settings.AppTcpPort);
  } else if (status.code() == ErrorCode::kUdpPortDenied) {
    detail =
        QStringLiteral("UDP端口 %1 小于1024，本程序没有监听它的权限。").arg(settings.AppUdpPort);
  }
  auto* reason = new QLabel(this);
  reason->setObjectName(QStringLiteral("lbStartError"));
  reason->setGeometry(20, kBannerHeight + 20, kClientWidth - 40, 160);
  reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  reason->setWordWrap(true);
  reason->setFont(UiFontPixels(14));
  reason->setText(
      QStringLiteral("服务未能启动：%1\n%2\n请点击“设 置”更换端口，然后重新启动服务程序。")
          .arg(QString::fromStdString(status.error()), detail));
  reason->show();
}

void MainWindow::ShowPools() {
  const std::vector<PoolSummary> pools = host_->Pools();
  for (const PoolSummary& pool : pools) {
    // One page per pool, below the banner and filling the rest of the window.
    auto* page = new PoolPage(pool.index, pool.id, this);
    page->setGeometry(0, kBannerHeight, kClientWidth, kClientHeight - kBannerHeight);
    page->InitGrid();
    // The page's actions go to the service with the window as the actor.
    page->SetServerHintHandler([this](const std::string& poolId, const std::string& text) {
      return host_->SendServerHint(poolId, text, Actor::Window());
    });
    page->SetSeatReleaseHandler(
        [this](const std::string& poolId, const std::string& code, const std::string& ip) {
          Json released;  // what was freed shows in the page's next view
          return host_->ReleaseSeat(poolId, code, ip, Actor::Window(), released);
        });
    page->lower();  // the toolbar buttons reach one pixel into the page's top edge
    page->show();
    pages_.push_back(page);

    auto* panel = new PoolPanel(this);
    panel->setObjectName(QStringLiteral("LockPanel_%1").arg(pool.index));
    panel->SetBackGroundColor(kPanelFill);
    panel->SetFrameColor(kPanelFrame);
    // The panel passes itself, its page and its index; Click reports the selection back through
    // the reference.
    panel->SetOnClick([this](PoolPanel& sender, QWidget* page, int index, bool& selected) {
      Click(sender, page, index, selected);
    });
    panel->SetCaption(FromGbk(pool.caption));
    panel->SetExternalObject(page);
    panel->SetID(pool.index);
    strip_->AddPanel(panel);  // each 5 pixels right of the previous, the first at left 2
    panel->show();
    poolPanels_.push_back(panel);
  }
  // The first pool is selected and shown; with no pools nothing is selected here.
  if (!poolPanels_.empty()) {
    poolPanels_[0]->SetSelected(true);
    poolPanels_[0]->Click();
    pages_[0]->setFocus();  // the keyboard starts on the connection list, not the toolbar
  }
}

void MainWindow::Click(PoolPanel& sender, QWidget* externalObject, int index, bool& selected) {
  // Hides every other panel's page and deselects that panel, so only the clicked pool's page stays
  // visible.
  for (PoolPanel* panel : poolPanels_) {
    if (panel == &sender) continue;
    if (panel->ExternalObject()) panel->ExternalObject()->hide();
    panel->SetSelected(false);
    panel->SetTransparent(true);
  }
  selected = true;
  // Only a PoolPage is reloaded and shown; for any other object only the index and the strip
  // change.
  if (auto* page = qobject_cast<PoolPage*>(externalObject)) {
    sender.SetTransparent(false);
    page->ReloadPage();
    host_->SelectPool(index);  // the service answers with the pool's fresh view
    page->show();
  }
  // Set for every click, so the status line, the shortcuts and the settings dialog follow the
  // clicked pool.
  currentPoolIndex_ = index;
  strip_->ShowPanel(&sender);
}

void MainWindow::SelectPoolBy(int step) {
  const int count = static_cast<int>(poolPanels_.size());
  if (count == 0) return;
  // The double modulo keeps the index non-negative: with 3 pools at index 0, step -1 gives ((-1 %
  // 3) + 3) % 3 = 2.
  poolPanels_[((currentPoolIndex_ + step) % count + count) % count]->Click();
}

void MainWindow::RefreshClicked() {
  // Stays disabled until ScanEnded, so only one refresh is asked for at a time.
  refreshButton_->setEnabled(false);
  host_->RefreshData(Actor::Window());
}

void MainWindow::SettingsClicked() {
  const std::vector<PoolSummary> pools = host_->Pools();
  // Without panels (a listener failed at start) no pool is selected: only the server parameters
  // can be set then.
  const bool hasPool = !poolPanels_.empty() && currentPoolIndex_ >= 0 &&
                       currentPoolIndex_ < static_cast<int>(pools.size());
  // What the dialog saves is logged and recorded by the service, with who saved it.
  auto saved = [this](const std::string& poolId, const std::string& done) {
    host_->NoteSettingsSaved(Actor::Window(), poolId, done);
  };
  if (hasPool) {
    // The dialog gets the selected pool's id and caption; without a pool both are empty.
    SettingsDialog::Open(config_, pools[currentPoolIndex_].id,
                         FromGbk(pools[currentPoolIndex_].caption), this, saved);
  } else {
    SettingsDialog::Open(config_, std::string(), QString(), this, saved);
  }
}

void MainWindow::PageChanged(std::shared_ptr<const PoolView> page) {
  if (!page || page->index < 0 || page->index >= static_cast<int>(pages_.size())) return;
  // The server-wide seat count is taken from any pool's view, but the caption, seats and overrun
  // only from the shown pool's.
  serverSeats_ = page->serverSeats;
  if (page->index == currentPoolIndex_) {
    poolCaption_ = FromGbk(page->caption);
    poolSeats_ = PoolSeats(*page);
    poolOver_ = CountSeats(*page).over;
  }
  UpdateStatus();
  // The view is moved in last, after the fields above have been read from it.
  pages_[page->index]->SetView(std::move(page));
}

void MainWindow::ListenStateChanged(bool listening) {
  startButton_->setEnabled(!listening);
  stopButton_->setEnabled(listening);
  listening_ = listening;
  UpdateStatus();
}

ServiceStatus MainWindow::CurrentStatus() const {
  const ServerSettings& settings = host_->Settings();
  return ServiceStatus{.address = settings.AppServerIp,
                       .tcpPort = settings.AppTcpPort,
                       .udpPort = host_->BoundUdpPort(),
                       .listening = listening_,
                       .pool = poolCaption_,
                       .poolSeats = poolSeats_,
                       .serverSeats = serverSeats_,
                       .poolOver = poolOver_,
                       .lastScan = lastScan_,
                       .webUrl = web_ && web_->State().state == WebState::kRunning
                                     ? web_->State().url
                                     : std::string(),
                       .activeAlerts = lastAlert_.active,
                       .lastAlert = lastAlert_.text};
}

// Rebuilds the status line and the tray tooltip from the cached fields; every handler that changes
// one of them calls this.
void MainWindow::UpdateStatus() {
  const ServiceStatus status = CurrentStatus();
  // A line too long for its place is shortened; the whole line shows as its tooltip.
  lbStatus->setText(FittedStatusLine(status, lbStatus->fontMetrics(), lbStatus->width()));
  lbStatus->setToolTip(StatusLineText(status));
  lbStatus->raise();  // above the pages, which are built later
  tray_->SetToolTip(StatusToolTip(status));
}

void MainWindow::Notify(const std::string& messageUtf8) {
  ShowHint(this, QString::fromStdString(messageUtf8));
}

void MainWindow::ScanEnded() {
  refreshButton_->setEnabled(true);
  lastScan_ = QTime::currentTime();
  UpdateStatus();
}

void MainWindow::AlertChanged(const AlertNotice& notice) {
  lastAlert_ = notice;
  // The tray shows each alert notice, resolved or not.
  tray_->ShowAlert(QString::fromStdString(notice.text), notice.resolved);
  UpdateStatus();
}

void MainWindow::ReselectCurrentPool() {
  if (currentPoolIndex_ >= 0 && currentPoolIndex_ < static_cast<int>(poolPanels_.size())) {
    poolPanels_[currentPoolIndex_]->Click();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing sends the window to the tray (or, without a tray, to the taskbar).
  event->ignore();
  // Minimised on the next turn of the event loop, after the close event has been handled.
  QTimer::singleShot(0, this, [this] { showMinimized(); });
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Hides to the tray only where a tray exists; otherwise the window stays minimised on the
  // taskbar.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
      TrayIcon::Available()) {
    // Deferred so that the state change completes before the window is hidden.
    QTimer::singleShot(0, this, [this] { addIco(); });
  }
}

void MainWindow::addIco() {
  hide();  // the taskbar button goes with the window
  tray_->Add();
}

void MainWindow::RestoreClicked() {
  showNormal();
  activateWindow();
  // The tray icon shows only while the window is hidden.
  tray_->Remove();
}

void MainWindow::ExitClicked() {
  // Asks the administrator first; a request while already ending is ignored.
  if (ending_ || !AskExit(this)) return;
  EndProcess();
}

void MainWindow::WMQueryEndSession() {
  // Ends without asking, for a terminate signal or the end of the session.
  if (!ending_) EndProcess();
}

void MainWindow::EndProcess() {
  ending_ = true;
  tray_->Remove();
  // Blocks this thread for one second before the event loop is told to end.
  QThread::msleep(1000);
  // The entry's event loop ends with 0; the service and its connections end with the process.
  QCoreApplication::exit(0);
}

}  // namespace kv
