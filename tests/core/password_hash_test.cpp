/*
 * Tests password hashing and PasswordMemo. HashPassword makes salted argon2id strings that
 * VerifyPassword accepts only for the hashed password. A stored value that is not a hash is
 * compared as clear text, and an empty stored value accepts anything. PasswordMemo caches the
 * verdicts of an injected verifier and clears the whole cache when it is full.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/PasswordHash.h"
#include "core/PasswordMemo.h"

namespace kv {
namespace {

TEST(PasswordHash, AHashAcceptsOnlyItsPassword) {
  const std::string password = "\xC3\xDC\xC2\xEB 1";  // GBK text with a space
  const std::string hash = HashPassword(password);
  EXPECT_TRUE(IsPasswordHash(hash));
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  EXPECT_NE(HashPassword(password), hash) << "each hash has a fresh salt";
  EXPECT_TRUE(VerifyPassword(hash, password));
  EXPECT_FALSE(VerifyPassword(hash, "\xC3\xDC\xC2\xEB"));
  EXPECT_FALSE(VerifyPassword(hash, ""));
  // Giving the stored hash itself as the password must fail, so a hash is never compared to the
  // given text as clear text.
  EXPECT_FALSE(VerifyPassword(hash, hash));
}

// The last row shows that a value with the argon2id prefix but a malformed body is not treated as
// clear text. The identical given text is still refused.
TEST(PasswordHash, ClearTextAndEmptyStoredValuesFollowTheOldRule) {
  struct Case {
    const char* stored;
    const char* given;
    bool accepted;
  };
  const Case cases[] = {
      {.stored = "", .given = "", .accepted = true},
      {.stored = "", .given = "anything", .accepted = true},
      {.stored = "abc", .given = "abc", .accepted = true},
      {.stored = "abc", .given = "ABC", .accepted = false},
      {.stored = "abc", .given = "abc ", .accepted = false},
      {.stored = "abc", .given = "", .accepted = false},
      {.stored = "$argon2id$broken", .given = "$argon2id$broken", .accepted = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.given);
    EXPECT_EQ(VerifyPassword(c.stored, c.given), c.accepted);
  }
  EXPECT_FALSE(IsPasswordHash("abc"));
  EXPECT_FALSE(IsPasswordHash(""));
}

// Counts the verifications that really run; accepts "right" only.
struct CountingVerifier {
  // Points to a counter the test owns, so every copy of the verifier that PasswordMemo holds
  // counts into the same place. The counter is atomic because of the threaded test.
  std::atomic<int>* calls;
  bool operator()(std::string_view, std::string_view given) const {
    ++*calls;
    return given == "right";
  }
};

// Five calls cover three distinct (hash, given) pairs, so the verifier runs three times. Both
// accepted and refused verdicts are remembered.
TEST(PasswordMemo, VerifiesEachPairOnce) {
  std::atomic<int> calls = 0;
  PasswordMemo memo(CountingVerifier{&calls}, 16);
  EXPECT_TRUE(memo.Verify("h1", "right"));
  EXPECT_TRUE(memo.Verify("h1", "right"));
  EXPECT_FALSE(memo.Verify("h1", "wrong"));
  EXPECT_FALSE(memo.Verify("h1", "wrong"));
  EXPECT_TRUE(memo.Verify("h2", "right"));
  EXPECT_EQ(calls, 3);
}

// With capacity 2, a and b fill the memo. c finds it full, so it is verified and stored alone,
// making the call count 3. The repeated c is answered from the memo, while a was forgotten and
// runs again, making 4.
TEST(PasswordMemo, ForgetsEverythingWhenFull) {
  std::atomic<int> calls = 0;
  PasswordMemo memo(CountingVerifier{&calls}, 2);
  memo.Verify("h", "a");
  memo.Verify("h", "b");
  memo.Verify("h", "c");  // full: starts again with this pair alone
  memo.Verify("h", "c");
  EXPECT_EQ(calls, 3);
  memo.Verify("h", "a");
  EXPECT_EQ(calls, 4);
}

// Four threads share a memo of capacity 3 and use six distinct passwords ("right" and guess0 to
// guess4), so clears happen while other threads look up. Only the correctness of every answer is
// checked, not the call count.
TEST(PasswordMemo, AnswersRightFromSeveralThreads) {
  std::atomic<int> calls = 0;
  PasswordMemo memo(CountingVerifier{&calls}, 3);
  std::atomic<int> wrongAnswers = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string given = (i + t) % 2 == 0 ? "right" : "guess" + std::to_string(i % 5);
        if (memo.Verify("h", given) != (given == "right")) ++wrongAnswers;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongAnswers, 0);
}

}  // namespace
}  // namespace kv
