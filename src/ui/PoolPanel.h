// PoolPanel: the small owner-drawn panel that names one pool in the row along the top of the
// main window. Clicking it selects the pool; the main window's handler does the rest. The panel
// owns the pool's page (its ExternalObject) through Qt's parent chain of the main window.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace kv {

class PoolPanel : public QWidget {
  Q_OBJECT

 public:
  // Sender, ExternalObject, index (the panel's ID), Selected (the handler may set it).
  using ClickHandler =
      std::function<void(PoolPanel& sender, QWidget* externalObject, int index, bool& selected)>;

  explicit PoolPanel(QWidget* parent);

  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  QColor BackGroundColor() const { return backGroundColor_; }
  void SetBackGroundColor(QColor color);
  QColor FrameColor() const { return frameColor_; }
  void SetFrameColor(QColor color);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);  // resizes the panel to the text
  bool Selected() const { return selected_; }
  void SetSelected(bool on);
  void SetOnClick(ClickHandler handler) { onClick_ = std::move(handler); }
  int ID() const { return id_; }
  void SetID(int id) { id_ = id; }
  QWidget* ExternalObject() const { return externalObject_; }
  void SetExternalObject(QWidget* page) { externalObject_ = page; }
  bool Hover() const { return hover_; }

  // Raises OnClick, as a release of the left mouse button over the panel does.
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool transparent_ = false;
  QColor backGroundColor_ = Qt::white;
  QColor frameColor_ = Qt::black;
  QString caption_;
  bool selected_ = false;
  ClickHandler onClick_;
  int id_ = 0;
  QWidget* externalObject_ = nullptr;
  bool painting_ = false;
  bool hover_ = false;
};

}  // namespace kv
