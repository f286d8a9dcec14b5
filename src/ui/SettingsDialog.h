// SettingsDialog, "系统设置": the settings dialog of the main window's settings button. Page
// "基础设置" changes the server parameters (applied at the next start) and the selected pool's
// caption; page "高级设置" the pool's connection password and MAC allow-list (applied to the
// next request). Everything is written through the configuration store; the MAC list is saved
// whichever way the dialog is closed. The title names the pool it edits; without a pool only the
// server parameters can be changed, and the title says so. Enter confirms the base page.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace kv {

class ConfigStore;

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `poolId` (GBK) is the pool the dialog works on, `poolName` its caption as the panel shows
  // it; both empty when there is no pool.
  SettingsDialog(ConfigStore& config, std::string poolId, const QString& poolName, QWidget* parent);

  // Told what each save stored (UTF-8: "password set", "mac list of 2 addresses", ...) and for
  // which pool (GBK; empty for the server parameters alone), so that the owner can log it with
  // who did it.
  using SavedHandler = std::function<void(const std::string& poolId, const std::string& done)>;
  void SetSavedHandler(SavedHandler saved) { saved_ = std::move(saved); }

  // Shows the dialog modally for `poolId`; returns resValue.
  static bool Open(ConfigStore& config, const std::string& poolId, const QString& poolName,
                   QWidget* parent, SavedHandler saved = {});

  bool resValue() const { return resValue_; }

  void done(int result) override;  // every way of closing passes here: FormClose

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* BuildBasePage();
  QWidget* BuildAdvancePage();
  void FormCreate();
  void FormShow();
  void FormClose();
  void BaseSettingsClicked();
  bool CheckPorts();         // ports 1 to 65535 (TCP 0: the default port)
  bool SaveBasePage();       // step 5; false when the dialog must stay open
  bool KeepTypedPassword();  // false: the administrator wants to stay in the dialog
  void SavePasswordClicked();
  void AddMacClicked();
  void ASGMacClickCell(int row, int column);
  void UpdateTitle(const QString& poolName);
  void SetMacRow(int row, const QString& mac);
  void ShowPasswordNote(bool passwordSet);
  bool HasPool() const { return !poolId_.empty(); }

  void Saved(const std::string& done);

  ConfigStore& config_;
  std::string poolId_;
  SavedHandler saved_;
  std::vector<std::string> shownMacs_;  // the allow-list as read when the dialog was shown
  bool resValue_ = false;
  bool shown_ = false;

  QTabWidget* aopgControl = nullptr;
  QLineEdit* edRefreshTime = nullptr;
  QLineEdit* edUdpPort = nullptr;
  QLineEdit* edtTcpPort = nullptr;
  QLineEdit* edServerCaption = nullptr;
  QLineEdit* edtServerIp = nullptr;
  QLineEdit* edPWord = nullptr;
  QLabel* lbPWordNote = nullptr;
  QPushButton* savePasswordButton = nullptr;
  QLineEdit* edMAC = nullptr;
  QTableWidget* ASGMac = nullptr;
};

}  // namespace kv
