// The flat hash index: whatever the order of inserts and erases, and however many values share a
// hash or a home slot, it finds what a plain multimap finds; it grows and gives memory back
// without losing an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "model/FlatHashIndex.h"

namespace kv {
namespace {

// Values are never 0 (the free slot's mark).
using Expected = std::multimap<std::uint64_t, int>;

std::vector<int> ValuesOf(const Expected& expected, std::uint64_t hash) {
  std::vector<int> values;
  for (auto [at, end] = expected.equal_range(hash); at != end; ++at) values.push_back(at->second);
  std::sort(values.begin(), values.end());
  return values;
}

// Every value under `hash`, as the index finds them one by one.
std::vector<int> Found(const FlatHashIndex<int>& index, std::uint64_t hash,
                       const std::vector<int>& candidates) {
  std::vector<int> values;
  for (int candidate : candidates) {  // in the order inserted, so ascending
    if (index.Find(hash, [candidate](int value) { return value == candidate; })) {
      values.push_back(candidate);
    }
  }
  return values;
}

// Random inserts and erases: hashes from a small range (many values share one) and hashes that
// differ only in high bits or only in low bits (the same home slot in a small table).
TEST(FlatHashIndex, FindsWhatAMultimapHoldsThroughGrowthAndShrinking) {
  const std::vector<std::uint64_t (*)(std::uint32_t)> hashings = {
      [](std::uint32_t n) -> std::uint64_t { return n % 7; },
      [](std::uint32_t n) -> std::uint64_t { return std::uint64_t{n} << 40; },
      [](std::uint32_t n) -> std::uint64_t { return n; },
  };
  for (std::size_t h = 0; h < hashings.size(); ++h) {
    SCOPED_TRACE(h);
    std::mt19937 random(11);
    FlatHashIndex<int> index;
    Expected expected;
    int nextValue = 1;
    std::map<std::uint64_t, std::vector<int>> everUnder;  // values inserted under each hash
    for (int step = 0; step < 6000; ++step) {
      // Grow to a few hundred entries, then mostly erase, so that the table halves again.
      const bool growing = step < 3000 ? random() % 4 != 0 : random() % 4 == 0;
      const std::uint64_t hash = hashings[h](static_cast<std::uint32_t>(random() % 300));
      if (growing) {
        index.Insert(hash, nextValue);
        expected.emplace(hash, nextValue);
        everUnder[hash].push_back(nextValue++);
      } else {
        const std::vector<int> held = ValuesOf(expected, hash);
        const int target = held.empty() ? -1 : held[random() % held.size()];
        EXPECT_EQ(index.Erase(hash, [target](int value) { return value == target; }),
                  !held.empty());
        for (auto [at, end] = expected.equal_range(hash); at != end; ++at) {
          if (at->second == target) {
            expected.erase(at);
            break;
          }
        }
      }
      ASSERT_EQ(index.Size(), expected.size()) << "step " << step;
      ASSERT_EQ(Found(index, hash, everUnder[hash]), ValuesOf(expected, hash)) << "step " << step;
      if (step % 500 == 0) {
        for (const auto& [key, value] : expected) {
          const int wanted = value;
          ASSERT_TRUE(index.Find(key, [wanted](int v) { return v == wanted; })) << value;
        }
      }
    }
    for (const auto& [key, value] : expected) {
      const int wanted = value;
      EXPECT_TRUE(index.Find(key, [wanted](int v) { return v == wanted; })) << value;
    }
    index.Clear();
    EXPECT_TRUE(index.Empty());
    EXPECT_EQ(index.Find(hashings[h](1), [](int) { return true; }), nullptr);
  }
}

// A burst that went gives most of its memory back; a count that swings to and fro in a small
// table resizes it no more.
TEST(FlatHashIndex, ShrinksAfterABurstButNotForASwing) {
  FlatHashIndex<int> index;
  for (int n = 1; n <= 5000; ++n) index.Insert(static_cast<std::uint64_t>(n), n);
  const std::size_t burst = index.Slots();
  EXPECT_GE(burst, 10000u);
  for (int n = 1; n <= 5000; ++n) {
    ASSERT_TRUE(index.Erase(static_cast<std::uint64_t>(n), [n](int v) { return v == n; }));
  }
  EXPECT_LE(index.Slots(), 1024u);

  for (int n = 1; n <= 80; ++n) index.Insert(static_cast<std::uint64_t>(n), n);
  const std::size_t swing = index.Slots();
  for (int round = 0; round < 3; ++round) {
    for (int n = 11; n <= 80; ++n) {
      index.Erase(static_cast<std::uint64_t>(n), [](int) { return true; });
    }
    ASSERT_EQ(index.Size(), 10u);
    EXPECT_EQ(index.Slots(), swing);
    for (int n = 11; n <= 80; ++n) index.Insert(static_cast<std::uint64_t>(n), n);
    EXPECT_EQ(index.Slots(), swing);
  }
  EXPECT_EQ(index.Size(), 80u);
}

// The first match under a hash is returned, and a value can be changed in place.
TEST(FlatHashIndex, ValuesChangeInPlace) {
  FlatHashIndex<int> index;
  index.Insert(42, 1);
  int* found = index.Find(42, [](int) { return true; });
  ASSERT_NE(found, nullptr);
  *found = 5;
  EXPECT_EQ(index.Find(42, [](int value) { return value == 1; }), nullptr);
  EXPECT_NE(index.Find(42, [](int value) { return value == 5; }), nullptr);
  EXPECT_FALSE(index.Erase(43, [](int) { return true; }));
  EXPECT_TRUE(index.Erase(42, [](int) { return true; }));
  EXPECT_TRUE(index.Empty());
}

}  // namespace
}  // namespace kv
