// The pool selector panel: its size from the caption, its click, and its four looks, checked on
// the pixels it paints over a known background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QTest>

#include "ui/PoolPanel.h"

namespace kv {
namespace {

const QColor kParent(10, 20, 30);
const QColor kFill(199, 228, 246);
const QColor kFrame(108, 142, 164);

class ReGenTest : public ::testing::Test {
 protected:
  // The parent paints its whole background in kParent. A transparent panel therefore shows that
  // colour wherever it paints nothing.
  ReGenTest() : panel(&parent) {
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, kParent);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    parent.resize(300, 60);
    panel.move(2, 2);
    panel.SetBackGroundColor(kFill);
    panel.SetFrameColor(kFrame);
    panel.SetCaption(QStringLiteral("造价网络服务"));
    parent.show();
  }
  QImage Looks() { return panel.grab().toImage(); }
  void Hover(bool on) {
    if (on) {
      // Only an enter event is sent, with no mouse move, so the hover look must come from the
      // event alone.
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QApplication::sendEvent(&panel, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(&panel, &leave);
    }
  }

  QWidget parent;
  PoolPanel panel;
};

TEST_F(ReGenTest, CaptionSizesThePanel) {
  const QFontMetrics metrics(panel.font());
  // The size follows the caption: its advance plus 30 for the width and the font height plus 4 for
  // the height, at 15 points.
  EXPECT_EQ(panel.width(), metrics.horizontalAdvance(QStringLiteral("造价网络服务")) + 30);
  EXPECT_EQ(panel.height(), metrics.height() + 4);
  EXPECT_EQ(panel.font().pointSize(), 15);
}

TEST_F(ReGenTest, ReleaseOverThePanelRaisesOnClick) {
  QWidget page;
  panel.SetExternalObject(&page);
  panel.SetID(3);
  int calls = 0;
  // The click handler gets the panel, the object set with SetExternalObject and the id set with
  // SetID. It chooses the selected state through the reference, which Selected then reports.
  panel.SetOnClick([&](PoolPanel& sender, QWidget* object, int index, bool& selected) {
    ++calls;
    EXPECT_EQ(&sender, &panel);
    EXPECT_EQ(object, &page);
    EXPECT_EQ(index, 3);
    selected = true;
  });
  QTest::mouseClick(&panel, Qt::LeftButton);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(panel.Selected());
  // A right click does not call the handler.
  QTest::mouseClick(&panel, Qt::RightButton);
  EXPECT_EQ(calls, 1);
}

TEST_F(ReGenTest, FourLooks) {
  struct Case {
    const char* name;
    bool selected;
    bool transparent;
    bool hover;
    QColor fill;   // at (1, 1)... inside the frame, away from the caption
    QColor frame;  // at (0, 0)
    bool dot;      // the green dot of the selected look
  };
  const QColor hoverFill(161, 207, 233);
  const QColor hoverFrame(121, 181, 46);
  // A transparent panel shows the parent colour at both sample points unless hovered. A selected
  // panel keeps the plain colours even when hovered.
  const Case cases[] = {
      {"selected", true, false, false, kFill, kFrame, true},
      {"transparent", false, true, false, kParent, kParent, false},
      {"hovered", false, true, true, hoverFill, hoverFrame, false},
      {"plain", false, false, false, kFill, kFrame, false},
      {"selected, hovered", true, false, true, kFill, kFrame, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.SetSelected(c.selected);
    panel.SetTransparent(c.transparent);
    Hover(c.hover);
    const QImage image = Looks();
    EXPECT_EQ(image.pixelColor(0, 0), c.frame);
    EXPECT_EQ(image.pixelColor(1, image.height() - 2), c.fill);
    // The dot is sampled at x 10, mid-height, in the same green as the hover frame.
    const QColor atDot = image.pixelColor(10, image.height() / 2);
    EXPECT_EQ(atDot == QColor(121, 181, 46), c.dot);
  }
}

}  // namespace
}  // namespace kv
