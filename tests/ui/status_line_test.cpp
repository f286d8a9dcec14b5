// The status line's seats of the pool shown: over each product's node count, as the status table
// of kvserverctl says them.
#include <gtest/gtest.h>

#include "service/PageView.h"
#include "ui/StatusLine.h"

namespace kv {
namespace {

ProductView Product(const char* nodes, int connected) {
  ProductView product;
  product.nodes = nodes;
  product.connected.resize(static_cast<std::size_t>(connected));
  return product;
}

TEST(StatusLineTest, SaysTheSeatsInUseAgainstTheNodeCountAndHowManyBeyondIt) {
  struct Case {
    const char* name;
    std::vector<ProductView> products;
    QString seats;
  };
  const Case cases[] = {
      {.name = "within the count",
       .products = {Product("3", 2)},
       .seats = QStringLiteral("已用 2/3")},
      {.name = "beyond the count",
       .products = {Product("3", 4)},
       .seats = QStringLiteral("已用 4/3，超出 1")},
      // Over is counted per product: a free seat of one product does not cover another's.
      {.name = "two products, one beyond",
       .products = {Product("3", 4), Product("5", 0)},
       .seats = QStringLiteral("已用 4/8，超出 1")},
      {.name = "no node count given",
       .products = {Product("0", 4)},
       .seats = QStringLiteral("已连接 4")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolView page;
    page.products = c.products;
    ServiceStatus status;
    status.seats = CountSeats(page);
    const QStringList fields = StatusLineText(status).split(QStringLiteral("  |  "));
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[1], c.seats);
  }
}

}  // namespace
}  // namespace kv
