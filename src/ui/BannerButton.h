// A flat toolbar button over the banner: a 16 x 16 glyph above its caption, no face of its own,
// a thin frame while the mouse is over it, a dotted one while it has the keyboard focus. Disabled
// buttons show a greyed glyph and caption.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace kv {

class BannerButton : public QAbstractButton {
  Q_OBJECT

 public:
  BannerButton(const QString& caption, const QPixmap& glyph, QWidget* parent);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap glyph_;
  bool hover_ = false;
};

}  // namespace kv
