// MainWindow: the main window of kvserver. It hosts the banner with the toolbar, one selector
// panel and one page per pool, and the tray icon; it owns the service (ServiceHost), which runs
// on its own thread and reports through a ServiceBridge. The window never touches the registry:
// it renders the page views the service posts and posts the administrator's requests back.
// Once the service runs, the window also serves the administration web page (WebAdmin).
#pragma once

#include <QTime>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/ConfigStore.h"
#include "service/ServiceHost.h"
#include "ui/ServiceBridge.h"
#include "ui/StatusLine.h"

class QLabel;

namespace kv {

class BannerButton;
class WebAdmin;
class PoolStrip;
class PoolPanel;
class PoolPage;
class TrayIcon;

class MainWindow : public QWidget, private ServiceObserver {
  Q_OBJECT

 public:
  // `host` has loaded its pools; `home` is the program folder of the configuration.
  MainWindow(std::unique_ptr<ServiceHost> host, const std::filesystem::path& home,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  int CurrentPoolIndex() const { return currentPoolIndex_; }
  ServiceHost& Host() { return *host_; }
  // What the status line and the tray tip show now.
  ServiceStatus CurrentStatus() const;
  // The web page, once the service runs (null before, and when the service failed to start).
  const WebAdmin* Web() const { return web_.get(); }

  // Exit after the administrator's confirmation (tray menu "退出(&X)", button "退 出").
  void ExitClicked();
  // Logoff, shutdown or SIGTERM: ends the program the same way, without asking.
  void WMQueryEndSession();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // ServiceObserver, called on the window thread by the bridge.
  void PageChanged(std::shared_ptr<const PoolView> page) override;
  void ListenStateChanged(bool listening) override;
  void Notify(const std::string& messageUtf8) override;
  void ScanEnded() override;
  void ReselectCurrentPool() override;
  void AlertChanged(const AlertNotice& notice) override;

  void BuildToolbar();
  void FormShow();
  void ShowPools();
  void ShowStartFailure(const Status& status);
  void StartWebPage();
  void SelectPoolBy(int step);  // Ctrl+Tab and Ctrl+Shift+Tab
  void UpdateStatus();
  void Click(PoolPanel& sender, QWidget* externalObject, int index, bool& selected);
  void RefreshClicked();
  void SettingsClicked();
  void addIco();
  void RestoreClicked();
  void EndProcess();

  ServiceBridge bridge_;  // declared before host_: the service stops first
  std::unique_ptr<ServiceHost> host_;
  // Declared after host_: the web page stops first, since a request in flight may be waiting
  // for the service.
  std::unique_ptr<WebAdmin> web_;
  const std::filesystem::path home_;
  ConfigStore config_;
  TrayIcon* tray_ = nullptr;
  bool poolsToLoad_ = true;
  bool centred_ = false;
  bool ending_ = false;
  int currentPoolIndex_ = 0;
  bool listening_ = false;
  QString poolCaption_;  // of the pool shown
  SeatCount poolSeats_;
  SeatCount serverSeats_;
  int poolOver_ = 0;  // seats in use beyond the node counts of the pool shown
  std::optional<QTime> lastScan_;
  AlertNotice lastAlert_;
  PoolStrip* strip_ = nullptr;
  QLabel* lbStatus = nullptr;
  std::vector<PoolPanel*> poolPanels_;
  std::vector<PoolPage*> pages_;

  BannerButton* startButton_ = nullptr;
  BannerButton* stopButton_ = nullptr;
  BannerButton* refreshButton_ = nullptr;
  BannerButton* settingsButton_ = nullptr;
  BannerButton* exitButton_ = nullptr;
};

}  // namespace kv
