// The status line: the pool shown with its seats against its node count and the server's, and
// how the line gives way when its place is narrow.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QRegularExpression>

#include "service/PageView.h"
#include "ui/StatusLine.h"

namespace kv {
namespace {

// One status shared by every test: listening, a named pool with 3 seats in use of its 25 nodes, 7
// seats in use on the server with a node count of 0, a scan time and no web URL. The expected
// lines show the server's seats as a bare total, without any node count.
ServiceStatus Sample() {
  return ServiceStatus{.address = "127.0.0.1",
                       .tcpPort = 6000,
                       .udpPort = 5000,
                       .listening = true,
                       .pool = QStringLiteral("分公司清单计价"),
                       .poolSeats = {.inUse = 3, .nodes = 25},
                       .serverSeats = {.inUse = 7, .nodes = 0},
                       .lastScan = QTime(9, 30, 5),
                       .webUrl = ""};
}

// The full line has three fields joined by "  |  ". With the pool name cleared, the pool name and
// the space after it go, and the seats text opens the middle field. The tooltip carries the same
// pool field on a line of its own.
TEST(StatusLineTest, NamesThePoolWithItsSeatsAndTheServersTotal) {
  EXPECT_EQ(
      StatusLineText(Sample()),
      QStringLiteral("监听 127.0.0.1:6000  UDP 5000  |  分公司清单计价 已连接 3/25，全部 7  |  "
                     "上次刷新 09:30:05"));
  ServiceStatus none = Sample();
  none.pool.clear();  // no pool shown (the listeners failed at start)
  none.listening = false;
  // lastScan is optional, and once it is empty the last field becomes the not-yet-refreshed text
  // instead of a time.
  none.lastScan.reset();
  EXPECT_EQ(StatusLineText(none),
            QStringLiteral("未监听 127.0.0.1:6000  UDP 5000  |  已连接 3/25，全部 7  |  尚未刷新"));
  EXPECT_TRUE(
      StatusToolTip(Sample()).contains(QStringLiteral("\n分公司清单计价 已连接 3/25，全部 7\n")));
}

// Only the number of entries in `connected` matters to CountSeats here, so they are left
// default-constructed; `nodes` is given as text, as in the page data.
ProductView Product(const char* nodes, int connected) {
  ProductView product;
  product.nodes = nodes;
  product.connected.resize(static_cast<std::size_t>(connected));
  return product;
}

// Over is counted per product, as the status table of kvserverctl says it: a free seat of one
// product does not cover another's.
TEST(StatusLineTest, SaysHowManySeatsArePastTheNodeCounts) {
  // Each case holds products to feed into CountSeats, the tally expected back, and the middle
  // status field expected once that tally is put into a status.
  struct Case {
    const char* name;
    std::vector<ProductView> products;
    PoolSeatTally seats;
    QString field;
  };
  // In "two products, one beyond", 4 connected against 3 nodes gives 1 over and 0 against 5 gives
  // none, so the sum is 4/8 with over 1 even though 4 < 8. A node count of "0" gives no over and
  // drops the "/nodes" part.
  const Case cases[] = {
      {.name = "within the count",
       .products = {Product("3", 2)},
       .seats = {.inUse = 2, .nodes = 3, .over = 0},
       .field = QStringLiteral("已连接 2/3，全部 7")},
      {.name = "beyond the count",
       .products = {Product("3", 4)},
       .seats = {.inUse = 4, .nodes = 3, .over = 1},
       .field = QStringLiteral("已连接 4/3（超出 1），全部 7")},
      {.name = "two products, one beyond",
       .products = {Product("3", 4), Product("5", 0)},
       .seats = {.inUse = 4, .nodes = 8, .over = 1},
       .field = QStringLiteral("已连接 4/8（超出 1），全部 7")},
      {.name = "no node count given",
       .products = {Product("0", 4)},
       .seats = {.inUse = 4, .nodes = 0, .over = 0},
       .field = QStringLiteral("已连接 4，全部 7")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolView page;
    page.products = c.products;
    const PoolSeatTally seats = CountSeats(page);
    EXPECT_EQ(seats.inUse, c.seats.inUse);
    EXPECT_EQ(seats.nodes, c.seats.nodes);
    EXPECT_EQ(seats.over, c.seats.over);
    ServiceStatus status = Sample();
    status.pool.clear();
    // poolSeats has no over member, so the over count travels separately in poolOver.
    status.poolSeats = {.inUse = seats.inUse, .nodes = seats.nodes};
    status.poolOver = seats.over;
    const QStringList fields = StatusLineText(status).split(QStringLiteral("  |  "));
    // The ASSERT stops this case before fields[1] would be read from a shorter list.
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[1], c.field);
  }
}

TEST(StatusLineTest, GivesWayFieldByFieldToFitItsPlace) {
  const QFontMetrics metrics{QFont()};
  const ServiceStatus status = Sample();
  const QString whole = StatusLineText(status);
  // The "room enough" case gets exactly this width, so the unfitted line must come back whole when
  // its width just equals the space.
  const int wide = metrics.horizontalAdvance(whole);
  // What each step gains: narrower separators, the caption down to its least, the UDP port.
  const int tighter = 2 * (metrics.horizontalAdvance(QStringLiteral("  |  ")) -
                           metrics.horizontalAdvance(QStringLiteral(" | ")));
  // caption - leastCaption is the most that shortening the caption can save.
  const int caption = metrics.horizontalAdvance(QStringLiteral("分公司清单计价"));
  const int leastCaption = metrics.horizontalAdvance(QStringLiteral("服务器…"));
  const int udp = metrics.horizontalAdvance(QStringLiteral("  UDP 5000"));
  const struct {
    const char* name;
    int width;
    bool tight;
    bool wholeCaption;
    bool udp;
  } cases[] = {
      {.name = "room enough", .width = wide, .tight = false, .wholeCaption = true, .udp = true},
      {.name = "a little short",
       .width = wide - 2,
       .tight = true,
       .wholeCaption = true,
       .udp = true},
      {.name = "short",
       .width = wide - metrics.horizontalAdvance(QStringLiteral("清单计价")),
       .tight = true,
       .wholeCaption = false,
       .udp = true},
      {.name = "narrow",
       .width = wide - tighter - udp - (caption - leastCaption) / 2,
       .tight = true,
       .wholeCaption = false,
       .udp = false},
  };
  // In "a little short", 2 pixels less must be covered by the separators alone. In "short", the
  // caption's last four characters are more than that, so the caption gets cut. In "narrow", even
  // a caption cut to its least cannot cover the gap without dropping UDP.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString line = FittedStatusLine(status, metrics, c.width);
    EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
    // Narrowed separators no longer contain "  |  ", so its presence tells whether the separators
    // were narrowed.
    EXPECT_EQ(line.contains(QStringLiteral("  |  ")), !c.tight) << line.toStdString();
    EXPECT_EQ(line.contains(QStringLiteral("分公司清单计价")), c.wholeCaption)
        << line.toStdString();
    EXPECT_EQ(line.contains(QStringLiteral("UDP 5000")), c.udp) << line.toStdString();
    // What the administrator needs most stays whole.
    EXPECT_TRUE(line.contains(QStringLiteral(" 已连接 3/25，全部 7"))) << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("监听 127.0.0.1:6000"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("上次刷新 09:30:05"))) << line.toStdString();
    if (!c.wholeCaption) {  // its first characters, then "…"
      // After a narrowed separator, the cut caption keeps its leading character, has no spaces,
      // and ends in "…" just before the seats text.
      EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\| 分[^ ]*… 已连接"))))
          << line.toStdString();
    }
  }
}

}  // namespace
}  // namespace kv
