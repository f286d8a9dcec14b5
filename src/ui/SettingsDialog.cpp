/*
 * Edits the server parameters and, when a pool is given, that pool's caption, password and MAC
 * allow-list, all through ConfigStore. The constructor builds two tab pages from fixed
 * coordinates, and FormCreate fills in the server parameters. The first showEvent runs FormShow
 * once, which either loads the pool's values or disables the controls that need a pool. The base
 * page saves on its confirm button and accepts. The password saves on its own button. The MAC grid
 * changes only in memory and is written in done, after the unsaved-password question. Saved passes
 * a description of each change to the handler.
 */
#include "ui/SettingsDialog.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/ConfigStore.h"
#include "core/TextUtil.h"
#include "ui/Glyphs.h"
#include "ui/InputChecks.h"
#include "ui/MessageBoxes.h"
#include "ui/UiFonts.h"
#include "ui/UiText.h"

namespace kv {

namespace {

constexpr int kEditHeight = 22;
constexpr int kButtonHeight = 25;

QLabel* PlaceLabel(QWidget* parent, const QString& text, int x, int y, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->move(x, y - 1);
  // The label is given only a position, so it is sized to its text here.
  label->adjustSize();
  return label;
}

QLineEdit* PlaceEdit(QWidget* parent, int x, int y, int width, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(x, y - 1, width, kEditHeight);
  return edit;
}

QPushButton* PlaceButton(QWidget* parent, const QString& text, int x, int y, int width,
                         const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(x, y, width, kButtonHeight);
  return button;
}

QFrame* HorizontalLine(QWidget* parent, int y, int width) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(0, y, width, 2);
  return line;
}

QString TextAfterFirstEquals(const std::string& gbkLine) {
  const std::size_t at = gbkLine.find('=');
  // For example, "a=b=c" gives "b=c"; a line without '=' gives an empty string, so that row shows
  // blank.
  return FromGbk(at == std::string::npos ? std::string() : gbkLine.substr(at + 1));
}

}  // namespace

SettingsDialog::SettingsDialog(ConfigStore& config, std::string poolId, const QString& poolName,
                               QWidget* parent)
    : QDialog(parent), config_(config), poolId_(std::move(poolId)) {
  setObjectName(QStringLiteral("f_SystemSet"));
  UpdateTitle(poolName);
  setFont(UiFontPixels(12));
  // The fixed size matches the tab widget's geometry, which fills the whole dialog.
  setFixedSize(365, 254);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  aopgControl = new QTabWidget(this);
  aopgControl->setObjectName(QStringLiteral("aopgControl"));
  aopgControl->setGeometry(0, 0, 365, 254);
  aopgControl->addTab(BuildBasePage(), QStringLiteral("基础设置"));
  aopgControl->addTab(BuildAdvancePage(), QStringLiteral("高级设置"));
  FormCreate();
}

bool SettingsDialog::Open(ConfigStore& config, const std::string& poolId, const QString& poolName,
                          QWidget* parent, SavedHandler saved) {
  SettingsDialog dialog(config, poolId, poolName, parent);
  dialog.SetSavedHandler(std::move(saved));
  dialog.exec();
  // Returns resValue_, which BaseSettingsClicked sets to true once all of its field checks pass.
  return dialog.resValue();
}

QWidget* SettingsDialog::BuildBasePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("aopgBaseSet"));
  edRefreshTime = PlaceEdit(page, 93, 34, 79, "edRefreshTime");
  PlaceLabel(page, QStringLiteral("刷新时间："), 22, 37, "Label2")->setBuddy(edRefreshTime);
  PlaceLabel(page, QStringLiteral("(分钟)"), 178, 37, "Label3");
  edUdpPort = PlaceEdit(page, 93, 63, 116, "edUdpPort");
  PlaceLabel(page, QStringLiteral("UDP端 口："), 22, 66, "Label1")->setBuddy(edUdpPort);
  edtTcpPort = PlaceEdit(page, 93, 91, 116, "edtTcpPort");
  PlaceLabel(page, QStringLiteral("TCP端 口："), 22, 94, "Label7")->setBuddy(edtTcpPort);
  edServerCaption = PlaceEdit(page, 93, 120, 260, "edServerCaption");
  PlaceLabel(page, QStringLiteral("服务名称:"), 22, 123, "Label4")->setBuddy(edServerCaption);
  edtServerIp = PlaceEdit(page, 93, 148, 116, "edtServerIp");
  PlaceLabel(page, QStringLiteral("绑定IP:"), 34, 151, "Label8")->setBuddy(edtServerIp);
  QLabel* note = PlaceLabel(page, QStringLiteral("(适应于服务器多网卡)"), 216, 151, "Label9");
  note->setFont(UiFontPoints(10));
  note->setStyleSheet(QStringLiteral("color: blue;"));
  // The size depends on the font, so it is recomputed after the smaller font is set.
  note->adjustSize();
  HorizontalLine(page, 176, 365);
  QPushButton* btCancel = PlaceButton(page, QStringLiteral("取 消"), 185, 185, 72, "btCancel");
  QPushButton* baseSettingsButton =
      PlaceButton(page, QStringLiteral("确  定"), 279, 185, 66, "btBaseSet");
  // Enter confirms: the default is "确  定", never "取 消", whichever field has the focus.
  btCancel->setAutoDefault(false);
  baseSettingsButton->setDefault(true);
  connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(baseSettingsButton, &QPushButton::clicked, this, [this] { BaseSettingsClicked(); });
  return page;
}

QWidget* SettingsDialog::BuildAdvancePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("aopgAdvanceSet"));
  auto* top = new QWidget(page);
  top->setFixedHeight(50);
  edPWord = PlaceEdit(top, 76, 16, 196, "edPWord");
  PlaceLabel(top, QStringLiteral("密码设置:"), 12, 18, "Label5")->setBuddy(edPWord);
  edPWord->setEchoMode(QLineEdit::Password);
  savePasswordButton = PlaceButton(top, QStringLiteral("确定"), 278, 12, 75, "btnSavePWord");
  // The button starts disabled, and any edit of the field enables it; its enabled state is what
  // KeepTypedPassword takes as an unsaved password.
  savePasswordButton->setEnabled(false);
  savePasswordButton->setAutoDefault(false);
  // Enter on the second page acts on its own field, not on the hidden base page.
  connect(edPWord, &QLineEdit::returnPressed, this, [this] {
    if (savePasswordButton->isEnabled()) SavePasswordClicked();
  });
  connect(edPWord, &QLineEdit::textChanged, this, [this] { savePasswordButton->setEnabled(true); });
  connect(savePasswordButton, &QPushButton::clicked, this, [this] { SavePasswordClicked(); });
  HorizontalLine(top, 48, 365);

  auto* group = new QGroupBox(QStringLiteral("MAC地址管理"), page);
  group->setObjectName(QStringLiteral("GroupBox1"));
  edMAC = PlaceEdit(group, 80, 25, 190, "edMAC");
  PlaceLabel(group, QStringLiteral("MAC地址:"), 20, 27, "Label6")->setBuddy(edMAC);
  // The menu is parented to the field, so it is destroyed with it; it replaces the field's default
  // context menu with a single paste entry.
  auto* menu = new QMenu(edMAC);
  QAction* paste = menu->addAction(QStringLiteral("粘贴"));
  paste->setObjectName(QStringLiteral("N1"));
  connect(paste, &QAction::triggered, edMAC, &QLineEdit::paste);
  edMAC->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(edMAC, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& pos) { menu->popup(edMAC->mapToGlobal(pos)); });
  edMAC->setPlaceholderText(QStringLiteral("如 00-1A-2B-3C-4D-5E"));
  QPushButton* addMacButton = PlaceButton(group, QStringLiteral("添  加"), 276, 22, 75, "btnAdd");
  // With auto-default off, Enter in the MAC field only adds the address through returnPressed and
  // presses no other button.
  addMacButton->setAutoDefault(false);
  connect(addMacButton, &QPushButton::clicked, this, [this] { AddMacClicked(); });
  connect(edMAC, &QLineEdit::returnPressed, this, [this] { AddMacClicked(); });

  // The grid starts with 5 empty rows; FormShow grows it to fit the stored list, and AddMacClicked
  // fills the first blank row or appends one.
  ASGMac = new QTableWidget(5, 2, group);
  ASGMac->setObjectName(QStringLiteral("ASGMac"));
  ASGMac->horizontalHeader()->hide();
  ASGMac->verticalHeader()->hide();
  ASGMac->verticalHeader()->setDefaultSectionSize(22);
  // No cell is edited in place; rows change only through adding and through the remove glyph in
  // column 1.
  ASGMac->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ASGMac->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ASGMac->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  ASGMac->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  ASGMac->setIconSize(QSize(16, 16));
  connect(ASGMac, &QTableWidget::cellClicked, this,
          [this](int row, int column) { ASGMacClickCell(row, column); });
  // The line under the grid takes the room of narrower margins, so that the grid loses little.
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->setContentsMargins(3, 49, 3, 0);
  groupLayout->setSpacing(0);
  groupLayout->addWidget(ASGMac);
  auto* saveNote = new QLabel(QStringLiteral("关闭本窗口时保存MAC地址列表"), group);
  saveNote->setObjectName(QStringLiteral("lbMacSaveNote"));
  saveNote->setFont(UiFontPoints(9));
  saveNote->setStyleSheet(QStringLiteral("color: blue;"));
  groupLayout->addWidget(saveNote);

  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(group, 1);
  return page;
}

void SettingsDialog::UpdateTitle(const QString& poolName) {
  if (!HasPool()) {
    setWindowTitle(QStringLiteral("系统设置 - 仅服务器参数（未选择服务）"));
    return;
  }
  // When no name is given, the pool id stands in for it in both places.
  const QString name = poolName.isEmpty() ? FromGbk(poolId_) : poolName;
  setWindowTitle(QStringLiteral("系统设置 - %1（%2）").arg(name, FromGbk(poolId_)));
}

void SettingsDialog::FormCreate() {
  int udpPort = 5000;
  int tcpPort = 0;
  int refreshMinutes = 1;
  std::string address;
  config_.ReadServerParameter(udpPort, tcpPort, refreshMinutes, address);
  edUdpPort->setText(QString::number(udpPort));
  edtTcpPort->setText(QString::number(tcpPort));
  edRefreshTime->setText(QString::number(refreshMinutes));
  edtServerIp->setText(FromGbk(address));
  // Matches CheckPorts, which lets the TCP port be 0 but requires 1 to 65535 otherwise.
  edtTcpPort->setToolTip(QStringLiteral("1到65535之间的整数；0表示默认端口6000"));
  aopgControl->setCurrentIndex(0);
  ASGMac->setColumnWidth(1, 30);
  // Stays false until the base page is confirmed, so closing any other way makes Open return
  // false.
  resValue_ = false;
}

void SettingsDialog::showEvent(QShowEvent* event) {
  // Loads only on the first show, so showing the dialog again does not overwrite what was typed.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
  QDialog::showEvent(event);
}

void SettingsDialog::FormShow() {
  if (!HasPool()) {
    // No pool: only the server parameters can be set.
    edServerCaption->setEnabled(false);
    // Without a pool, the second tab (password and MAC list) cannot be opened.
    aopgControl->setTabEnabled(1, false);
    return;
  }
  edServerCaption->setText(FromGbk(config_.ReadServerCaption(poolId_)));
  ShowPasswordNote(!config_.ReadServerPassword(poolId_).empty());
  // Setting the placeholder does not count as typing, so the button is disabled again.
  savePasswordButton->setEnabled(false);
  std::vector<std::string> lines;
  config_.ReadMacList(poolId_, lines);
  ASGMac->clearContents();
  shownMacs_.clear();
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    // The grid grows when the list is longer than its rows; clearContents leaves the extra rows
    // blank when the list is shorter.
    if (row >= ASGMac->rowCount()) ASGMac->setRowCount(row + 1);
    SetMacRow(row, TextAfterFirstEquals(lines[row]));
    // shownMacs_ keeps the list as loaded, trimmed and in GBK, and FormClose compares against it
    // to decide whether to report a change.
    shownMacs_.push_back(ToGbk(TextAfterFirstEquals(lines[row]).trimmed()));
  }
}

void SettingsDialog::ShowPasswordNote(bool passwordSet) {
  // Only a hash is stored: the password itself can no longer be shown.
  edPWord->setPlaceholderText(passwordSet ? QStringLiteral("已设置密码") : QString());
  edPWord->setToolTip(QStringLiteral("输入新密码后按“确定”保存；保存空密码即取消密码"));
}

void SettingsDialog::BaseSettingsClicked() {
  // Both integer checks run first, so CheckPorts can dereference the parsed values without testing
  // them again.
  if (!ParseIntText(edUdpPort->text())) {
    ShowHint(this, QStringLiteral("UDP端口设置不正确，只能是整数!"));
    return;
  }
  if (!ParseIntText(edtTcpPort->text())) {
    ShowHint(this, QStringLiteral("TCP端口设置不正确，只能是整数!"));
    return;
  }
  if (!CheckPorts()) return;
  // An empty bind address passes; only a non-empty one must be valid.
  if (!edtServerIp->text().isEmpty() && !IsValidServerIp(edtServerIp->text())) {
    ShowHint(this, QStringLiteral("服务器IP地址无效！"));
    return;
  }
  resValue_ = true;
  // On failure the hint has been shown and the dialog stays open for correction.
  if (!SaveBasePage()) return;
  ShowHint(this, QStringLiteral("重启服务程序，设置才能生效！"));
  accept();
}

// A port outside 1 to 65535 cannot be listened on; the TCP port 0 stands for the default port
// 6000, as the server reads it at start.
bool SettingsDialog::CheckPorts() {
  // For example, a UDP port of 70000 is rejected, while a TCP port of 0 passes as the default.
  if (!IsPortInRange(*ParseIntText(edUdpPort->text()))) {
    ShowHint(this, QStringLiteral("UDP端口设置不正确，只能是1到65535之间的整数!"));
    return false;
  }
  const int tcpPort = *ParseIntText(edtTcpPort->text());
  if (tcpPort != 0 && !IsPortInRange(tcpPort)) {
    ShowHint(this, QStringLiteral("TCP端口设置不正确，只能是1到65535之间的整数!"));
    return false;
  }
  return true;
}

bool SettingsDialog::SaveBasePage() {
  const QString udpPort = edUdpPort->text().trimmed();
  const QString refresh = edRefreshTime->text().trimmed();
  if (udpPort.isEmpty() || refresh.isEmpty()) {
    ShowHint(this, QStringLiteral("服务器端口或刷新时间不能为空!"), BoxIcon::Information);
    return true;
  }
  const std::optional<int> minutes = ParseIntText(refresh);
  if (!minutes) {
    ShowHint(this, QStringLiteral("刷新时间设置不正确，只能是整数!"));
    return false;
  }
  // Zero minutes passes; only negative values are rejected.
  if (*minutes < 0) {
    ShowHint(this, QStringLiteral("刷新时间设置不正确，不能小于0!"));
    return false;
  }
  // Every value is trimmed and converted to GBK; the TCP port is written as the typed text, not as
  // the parsed number.
  const Status status = config_.WriteServerParameter(
      ToGbk(udpPort), ToGbk(edtTcpPort->text().trimmed()), *minutes,
      ToGbk(edtServerIp->text().trimmed()), poolId_, ToGbk(edServerCaption->text().trimmed()));
  if (!status) {
    ShowHint(this, QString::fromStdString(status.error()));
    return false;
  }
  Saved(HasPool()
            ? "server parameters and caption \"" + edServerCaption->text().trimmed().toStdString() +
                  "\" saved (in force from the next start)"
            : "server parameters saved (in force from the next start)");
  // The text passed to Saved is in English and is built from the caption's UTF-8 form.
  ShowHint(this, QStringLiteral("设置成功!"), BoxIcon::Information);
  return true;
}

void SettingsDialog::SavePasswordClicked() {
  // Trimmed after the GBK conversion; an empty result removes the password, as the field's tooltip
  // says.
  const std::string password(Trim(ToGbk(edPWord->text())));
  const Status status = config_.WriteServerPassword(poolId_, password);
  if (!status) {
    ShowHint(this, QString::fromStdString(status.error()));
    return;
  }
  ShowPasswordNote(!password.empty());
  // Disabling the button marks the password as saved, which KeepTypedPassword relies on.
  savePasswordButton->setEnabled(false);
  Saved(password.empty() ? "password removed" : "password set");
}

void SettingsDialog::Saved(const std::string& done) {
  if (saved_) saved_(poolId_, done);
}

void SettingsDialog::SetMacRow(int row, const QString& mac) {
  auto* text = new QTableWidgetItem(mac);  // items are owned by the grid
  text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  ASGMac->setItem(row, 0, text);
  auto* glyph = new QTableWidgetItem(QIcon(RemoveGlyph()), QString());
  glyph->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  glyph->setTextAlignment(Qt::AlignCenter);
  ASGMac->setItem(row, 1, glyph);
}

void SettingsDialog::AddMacClicked() {
  const QString typed = edMAC->text().trimmed();
  // An empty field is ignored without a hint.
  if (typed.isEmpty()) return;
  const std::optional<QString> normalized = NormalizedMac(typed);
  if (!normalized) {
    ShowHint(this, QStringLiteral("MAC地址格式不正确，应为六组十六进制数，如00-1A-2B-3C-4D-5E!"));
    return;
  }
  const QString& mac = *normalized;
  int target = -1;
  for (int row = 0; row < ASGMac->rowCount(); ++row) {
    const QTableWidgetItem* item = ASGMac->item(row, 0);
    const QString held = item ? item->text() : QString();
    // An address already present, in any letter case, leaves the grid unchanged; for example, with
    // rows A, blank, B, a new address goes into row 1.
    if (held.compare(mac, Qt::CaseInsensitive) == 0) return;
    if (target < 0 && held.trimmed().isEmpty()) target = row;
  }
  if (target < 0) {
    target = ASGMac->rowCount();
    ASGMac->setRowCount(target + 1);
  }
  SetMacRow(target, mac);
  // The field is left showing the normalized form of what was typed.
  edMAC->setText(mac);
}

void SettingsDialog::ASGMacClickCell(int row, int column) {
  const QTableWidgetItem* item = ASGMac->item(row, 0);
  // Acts only on the remove-glyph column of a row that holds an address.
  if (column != 1 || !item || item->text().isEmpty()) return;
  if (AskYesNo(this, QStringLiteral("确定要删除MAC地址“%1”吗？").arg(item->text()))) {
    // removeRow shrinks the grid, and the rows below move up.
    ASGMac->removeRow(row);
  }
}

bool SettingsDialog::KeepTypedPassword() {
  // There is nothing to ask when there is no pool or nothing has been typed since the last save.
  if (!HasPool() || !savePasswordButton->isEnabled()) return true;
  switch (AskYesNoCancel(this, QStringLiteral("新密码尚未保存，是否保存？"))) {
    case Answer::Yes:
      SavePasswordClicked();
      return !savePasswordButton->isEnabled();  // a failed write keeps the dialog open
    case Answer::No:
      return true;
    case Answer::Cancel:
      break;
  }
  // Cancel brings the password page forward with focus in the field, and the dialog stays open.
  aopgControl->setCurrentIndex(1);
  edPWord->setFocus();
  return false;
}

void SettingsDialog::done(int result) {
  // QDialog routes accept, reject and closing the window through done, so the question and the MAC
  // save run however the dialog is closed.
  if (!KeepTypedPassword()) return;
  FormClose();
  QDialog::done(result);
}

void SettingsDialog::FormClose() {
  if (!HasPool()) return;
  std::vector<std::string> macs;
  // Blank rows are written as empty strings, so the written list follows the grid row for row.
  for (int row = 0; row < ASGMac->rowCount(); ++row) {
    const QTableWidgetItem* item = ASGMac->item(row, 0);
    macs.push_back(ToGbk(item ? item->text().trimmed() : QString()));
  }
  const Status status = config_.WriteMacList(poolId_, macs);
  if (!status) {
    ShowHint(this, QString::fromStdString(status.error()));
    return;
  }
  // Empty entries are removed before the comparison; Saved is raised only when the result differs
  // from the list as loaded.
  std::erase(macs, std::string());
  if (macs != shownMacs_)
    Saved("mac list of " + std::to_string(macs.size()) + " address(es) saved");
}

}  // namespace kv
