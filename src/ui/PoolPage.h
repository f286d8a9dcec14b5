// PoolPage: the page of one pool. Tab "应用程序列表" lists what the pool offers; tab
// "连接列表" shows, as a two-level tree, which workstations are requesting or connected for each
// product, with a strip below it that sends the administrator's text to the pool's
// workstations and says how many it reached, by datagram and over TCP; its context menu copies a
// workstation's MAC and frees its seat ("断开连接", after a confirmation), as Delete on the
// selected workstation does. The page keeps no pool data of its own: it
// renders the latest immutable view that the service posted for its pool.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Status.h"
#include "service/PageView.h"
#include "service/ServiceTypes.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace kv {

class LinkGridHead;
class TreeGlyphDelegate;

class PoolPage : public QWidget {
  Q_OBJECT

 public:
  // `poolId` is the pool's id (GBK), used by the send button.
  PoolPage(int poolIndex, std::string poolId, QWidget* parent);

  int PoolIndex() const { return poolIndex_; }
  const std::string& PoolId() const { return poolId_; }

  // Sends the administrator's text (GBK, trimmed) to the workstations of pool `poolId` and
  // returns whom it reached (nullopt: no such pool); returns when it has been sent.
  using ServerHintHandler =
      std::function<std::optional<HintReach>(const std::string& poolId, const std::string& text)>;
  // Where the send button (and Enter in the text field) hands the hint.
  void SetServerHintHandler(ServerHintHandler handler) { serverHint_ = std::move(handler); }

  // Frees the seat of workstation `ip` on product `code` of pool `poolId` (its connections end,
  // its request goes); returns when done. kNotFound: the workstation no longer holds or requests
  // it.
  using SeatReleaseHandler = std::function<Status(const std::string& poolId,
                                                  const std::string& code, const std::string& ip)>;
  // Where "断开连接" hands the workstation once the administrator has confirmed; without one the
  // item stays disabled.
  void SetSeatReleaseHandler(SeatReleaseHandler handler) { releaseSeat_ = std::move(handler); }

  // Prepares the application list (called once, right after creation).
  void InitGrid();
  // Takes the pool's newest view and reloads the page from it.
  void SetView(std::shared_ptr<const PoolView> view);
  // Reloads both lists from the newest view: the connection list first.
  void ReloadPage();
  // Rebuilds the application list.
  void LoadPage(const PoolView& LockInfo);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildAppPager();
  QWidget* BuildLinkedPager();
  void PagersChange();
  void LinkGridClickCell(const QPoint& pos);
  void SendClicked();
  void CopyClicked();
  void LinkGridMenu(const QPoint& pos);
  void DeletePressed();
  void ReleaseClicked();

  // The workstation the context menu was opened on, as it was then: the list may be reloaded
  // while the menu and the confirmation are open.
  struct ReleaseTarget {
    std::string code;  // GBK
    QString product;   // name and version, for the confirmation
    QString hostName;
    std::string ip;  // GBK
  };
  std::optional<ReleaseTarget> TargetAtRow(int row) const;

  int poolIndex_;
  std::string poolId_;
  bool hasGridHread = false;
  std::shared_ptr<const PoolView> view_;
  ServerHintHandler serverHint_;
  SeatReleaseHandler releaseSeat_;
  std::optional<ReleaseTarget> releaseTarget_;

  QTabWidget* Pagers = nullptr;
  QTableWidget* AppGrid = nullptr;
  QTableWidget* LinkGrid = nullptr;
  LinkGridHead* linkHead_ = nullptr;
  TreeGlyphDelegate* treeDelegate_ = nullptr;
  QLineEdit* hintEdit = nullptr;
  QPushButton* sendButton = nullptr;
  QLabel* lbHintResult = nullptr;
  QMenu* pm = nullptr;
  QAction* releaseAction = nullptr;
};

}  // namespace kv
