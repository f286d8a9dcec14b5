// The table of a registry call's bookkeeping: below and past the size where its index takes over,
// and when keys share a hash, it finds each key's one entry; a table emptied for the next call
// starts afresh and keeps no long key's memory; a call under way while another holds the
// thread's table gets a table of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/CallTable.h"

namespace kv {
namespace {

using Table = CallTable<std::string, int>;

TEST(CallTable, EachKeyHasOneEntryWhateverTheSizeAndTheHashes) {
  const struct {
    const char* name;
    int keys;
    bool sameHash;  // every key under one hash: only the keys tell them apart
  } cases[] = {
      {"a few", 3, false},
      {"the last searched in order", 8, false},
      {"the first indexed", 9, false},
      {"many", 200, false},
      {"a few, one hash", 5, true},
      {"many, one hash", 40, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    auto hash = [&](const std::string& key) {
      return c.sameHash ? 7u : std::hash<std::string>{}(key);
    };
    // Every key comes twice, the second time after all others: its first entry is found then.
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < c.keys; ++i) {
        const std::string key = "P" + std::to_string(i) + "\001QD";
        const auto [value, added] = table.FindOrAdd(key, hash(key));
        EXPECT_EQ(added, round == 0) << key;
        ++*value;
      }
    }
    EXPECT_EQ(table.Size(), static_cast<std::size_t>(c.keys));
    std::vector<std::string> order;
    table.ForEach([&](const std::string& key, int count) {
      order.push_back(key);
      EXPECT_EQ(count, 2) << key;
    });
    ASSERT_EQ(order.size(), static_cast<std::size_t>(c.keys));
    EXPECT_EQ(order.front(), "P0\001QD");
    EXPECT_EQ(order.back(), "P" + std::to_string(c.keys - 1) + "\001QD");
  }
}

TEST(CallTable, AnEmptiedTableStartsAfreshAndKeepsNoLongKey) {
  Table table;
  const std::string longKey(60000, 'x');
  for (const std::string& key : {std::string("P1\001QD"), longKey}) {
    *table.FindOrAdd(key, std::hash<std::string>{}(key)).first = 5;
  }
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_LE(table.KeyBytes(), 2 * 64u);  // the long key's memory went
  const auto [value, added] =
      table.FindOrAdd(std::string("P1\001QD"), std::hash<std::string>{}("P1\001QD"));
  EXPECT_TRUE(added);
  EXPECT_EQ(*value, 0);
}

TEST(CallTable, ACallUnderWayWhileAnotherHoldsTheThreadsTableGetsItsOwn) {
  using Lease = CallTableLease<CallTable<const int*, int>>;
  const int a = 0;
  Lease outer;
  *outer->FindOrAdd(&a, 1).first = 3;
  {
    Lease inner;
    EXPECT_NE(&inner.Get(), &outer.Get());
    EXPECT_TRUE(inner->FindOrAdd(&a, 1).second);
  }
  EXPECT_EQ(*outer->FindOrAdd(&a, 1).first, 3);  // untouched by the inner call
}

}  // namespace
}  // namespace kv
