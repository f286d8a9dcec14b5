// The claim counts of a host: a short list for the few keys a host holds, a hash table beyond;
// either way the counts are those of a plain map, and a count that falls to zero takes its key
// out.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "model/PairCounts.h"

namespace kv {
namespace {

// Random adds and removals over more keys than the short list holds, so that the table is made
// on the way up; every count is checked against a plain map after each step.
TEST(PairCounts, CountsAsAPlainMapDoesAcrossTheListAndTheTable) {
  for (const int keys : {3, static_cast<int>(PairCounts::kListed), 40}) {
    SCOPED_TRACE(keys);
    std::mt19937 random(7);
    PairCounts counts;
    std::map<std::string, int> expected;
    for (int step = 0; step < 3000; ++step) {
      const std::string key = "P" + std::to_string(random() % keys) + "\001QD";
      const int delta = static_cast<int>(random() % 5) - 2;
      counts.Add(key, delta);
      expected[key] += delta;
      if (expected[key] <= 0) expected.erase(key);
      ASSERT_EQ(counts.Count(key), expected.count(key) ? expected[key] : 0) << "step " << step;
      if (step % 100 == 0) {
        ASSERT_EQ(counts.Sorted(), expected) << "step " << step;
      }
    }
    EXPECT_EQ(counts.Sorted(), expected);
    counts.Erase(expected.empty() ? "none" : expected.begin()->first);
    if (!expected.empty()) expected.erase(expected.begin());
    EXPECT_EQ(counts.Sorted(), expected);
    counts.Clear();
    EXPECT_TRUE(counts.Sorted().empty());
    EXPECT_EQ(counts.Count("P0\001QD"), 0);
  }
}

}  // namespace
}  // namespace kv
