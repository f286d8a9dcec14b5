// The text-keyed forms of the project's hash map: a folded map finds a key under the one folding
// rule (ASCII letters outside GBK characters), a plain one byte for byte; both by a view.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/HashMap.h"

namespace kv {
namespace {

TEST(HashMap, TextKeysFoldOnlyWhereTheRuleSays) {
  FoldedTextMap<int> folded;
  TextMap<int> exact;
  const std::string stored[] = {"QD", "P01\001QD",
                                "\xBE\x57"
                                "01",
                                "10.0.0.1"};
  for (int i = 0; i < 4; ++i) {
    folded.emplace(stored[i], i);
    exact.emplace(stored[i], i);
  }
  struct Case {
    std::string_view key;
    int folded;  // -1: not found
    int exact;
  };
  const Case cases[] = {
      {.key = "QD", .folded = 0, .exact = 0},
      {.key = "qd", .folded = 0, .exact = -1},
      {.key = "p01\001Qd", .folded = 1, .exact = -1},
      {.key = "\xBE\x57"
              "01",
       .folded = 2,
       .exact = 2},
      {.key = "\xBE\x77"
              "01",
       .folded = -1,
       .exact = -1},  // 緒01 is not 網01
      {.key = "10.0.0.1", .folded = 3, .exact = 3},
      {.key = "10.0.0.2", .folded = -1, .exact = -1},
  };
  auto value = [](const auto& map, std::string_view key) {
    const auto found = map.find(key);
    return found == map.end() ? -1 : found->second;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(value(folded, c.key), c.folded);
    EXPECT_EQ(value(exact, c.key), c.exact);
  }
  // A key that folds like a stored one is the same key.
  EXPECT_FALSE(folded.emplace("qD", 9).second);
  EXPECT_EQ(folded.size(), 4u);
}

}  // namespace
}  // namespace kv
