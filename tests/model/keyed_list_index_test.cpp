// An indexed keyed list answers every lookup as the plain list does, whatever was appended,
// taken or erased: the index only makes the answers quicker.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/KeyedList.h"

namespace kv {
namespace {

// Keys that fold together ("ab"/"AB"), GBK characters whose trail bytes are letters ("\x81" "A"
// and "\x81" "a" differ), and an empty key.
const std::vector<std::string> kKeys = {"127.0.0.2",
                                        "127.0.0.3",
                                        "ab",
                                        "AB",
                                        "Ab",
                                        "\x81"
                                        "A",
                                        "\x81"
                                        "a",
                                        "10.0.0.1",
                                        "",
                                        "aB\x81"
                                        "Z"};

TEST(KeyedListIndex, AnswersEveryLookupAsThePlainListDoes) {
  std::mt19937 random(7);
  KeyedList<int> plain;
  KeyedList<int> indexed;
  plain.Append("ab", std::make_unique<int>(0));
  indexed.Append("ab", std::make_unique<int>(0));
  indexed.IndexKeys();  // made after entries exist: they are counted too
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const std::string& key = kKeys[pick(kKeys.size())];
    switch (pick(5)) {
      case 0:
      case 1:
        plain.Append(key, std::make_unique<int>(step));
        indexed.Append(key, std::make_unique<int>(step));
        break;
      case 2:
        if (const int i = plain.IndexOf(key); i >= 0) {
          EXPECT_EQ(*plain.Take(i), *indexed.Take(indexed.IndexOf(key)));
        }
        break;
      case 3: {
        auto drop = [&](const KeyedList<int>& list) {
          return [&list, step](int i) { return (*list.ObjectAt(i) + step) % 7 == 0; };
        };
        EXPECT_EQ(plain.EraseWhere(drop(plain)), indexed.EraseWhere(drop(indexed)));
        break;
      }
      case 4:
        if (pick(50) == 0) {
          plain.Clear();
          indexed.Clear();
        }
        break;
    }
    ASSERT_EQ(plain.Count(), indexed.Count());
    for (const std::string& each : kKeys) {
      ASSERT_EQ(plain.IndexOf(each), indexed.IndexOf(each)) << each;
    }
  }
}

}  // namespace
}  // namespace kv
