// The tree glyphs of the connection list, drawn into an image the size of a column-0 cell and
// checked pixel by pixel at the places the glyph codes name.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <utility>
#include <vector>

#include "ui/TreeGlyphDelegate.h"

namespace kv {
namespace {

using Points = std::vector<std::pair<int, int>>;

// A cell 20 pixels wide (right edge R = 17) and 23 high (bottom pixel row 22).
QImage Draw(const QString& code) {
  QImage image(20, 23, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  std::array<int, 6> mypos{};
  DrawTreeGlyphs(painter, QRect(0, 0, 20, 23), code, mypos);
  return image;
}

bool Teal(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(0, 128, 128); }

TEST(TreeGlyphs, CodesDrawTheirLines) {
  struct Case {
    const char* code;
    Points teal;
    Points clear;
  };
  const Case cases[] = {
      {.code = "8000",  // minus box, line right, line down
       .teal =
           {{3, 4}, {10, 4}, {3, 11}, {10, 11}, {5, 8}, {9, 8}, {11, 8}, {16, 8}, {7, 12}, {7, 22}},
       .clear = {{11, 4}, {3, 12}, {17, 8}, {7, 6}, {4, 8}, {7, 3}}},
      {.code = "5000",  // plus box, no line down
       .teal = {{3, 4}, {5, 8}, {7, 6}, {7, 10}, {16, 8}},
       .clear = {{7, 12}, {7, 22}, {7, 5}}},
      {.code = "6000",  // minus box only
       .teal = {{5, 8}, {9, 8}, {16, 8}},
       .clear = {{7, 6}, {7, 12}}},
      {.code = "4000",  // through line, branch at mid-height
       .teal = {{7, 0}, {7, 22}, {8, 8}, {16, 8}},
       .clear = {{17, 8}, {6, 8}, {3, 4}}},
      {.code = "3000",  // last client: down to mid-height, branch
       .teal = {{7, 0}, {7, 7}, {7, 8}, {16, 8}},
       .clear = {{7, 9}, {7, 22}, {17, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const QImage image = Draw(QString::fromLatin1(c.code));
    for (auto [x, y] : c.teal) EXPECT_TRUE(Teal(image, x, y)) << x << "," << y;
    for (auto [x, y] : c.clear) EXPECT_FALSE(Teal(image, x, y)) << x << "," << y;
  }
}

TEST(TreeGlyphs, EmptyAndZeroCodesDrawNothing) {
  for (const char* code : {"", "0000", "9000"}) {
    SCOPED_TRACE(code);
    const QImage image = Draw(QString::fromLatin1(code));
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) ASSERT_FALSE(Teal(image, x, y)) << x << "," << y;
    }
  }
}

TEST(TreeGlyphs, SlotPositionsFollowTheCodeLength) {
  struct Case {
    int n;
    std::array<int, 6> mypos;
  };
  const Case cases[] = {
      {.n = 1, .mypos = {7, 17, 7, 7, 7, 7}},   {.n = 2, .mypos = {7, 9, 25, 7, 7, 7}},
      {.n = 3, .mypos = {7, 4, 17, 30, 7, 7}},  {.n = 4, .mypos = {7, 3, 13, 23, 32, 7}},
      {.n = 5, .mypos = {7, 1, 9, 17, 25, 33}}, {.n = 6, .mypos = {7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::array<int, 6> mypos;
    mypos.fill(7);
    SetSlotPositions(mypos, c.n);
    EXPECT_EQ(mypos, c.mypos);
  }
}

TEST(TreeGlyphs, BranchEndsAtTheNextDrawingSlot) {
  // "4" in slot 1 followed by "1" in slot 3 of 4: the branch ends at mypos[3] = 23 (exclusive).
  QImage image(40, 23, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  std::array<int, 6> mypos{};
  DrawTreeGlyphs(painter, QRect(0, 0, 40, 23), QStringLiteral("4010"), mypos);
  EXPECT_TRUE(Teal(image, 22, 8));
  EXPECT_FALSE(Teal(image, 23, 8));
  EXPECT_TRUE(Teal(image, 27, 0));  // the "1": a stub from the top of the row
  EXPECT_TRUE(Teal(image, 27, 7));
  EXPECT_FALSE(Teal(image, 27, 8 + 1));
}

}  // namespace
}  // namespace kv
