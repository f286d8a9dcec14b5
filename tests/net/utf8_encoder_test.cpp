#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/TextCodec.h"
#include "net/Utf8Encoder.h"

namespace kv {
namespace {

// GBK pieces that end or start badly next to the separators that cut a text.
const std::vector<std::string> kPieces = {
    "\x01",
    "\x02",
    "{",
    "}",
    "0",
    "9",
    "?",
    "@",
    "A",
    "~",
    "\x7f",
    "\x80",
    "\xff",
    "\x81",              // a lead byte alone
    "\x81\x40",          // a double-byte character whose trail byte is "@"
    "\xb7\xfe\xce\xf1",  // "服务"
    "\xa1\x7f",          // a lead byte before a byte that is no trail byte
    "\xfe\xfe",          // a pair of no character
    "Server_1",
    "QD",
};

TEST(Utf8Encoder, AgreesWithTheCodecOnAwkwardTexts) {
  const std::vector<std::string> texts = {
      "",
      "[QXCBroadCast\x01PC\x01"
      "6000\x01"
      "5000]{QD\x01\xb7\xfe\xce\xf1\x01P01\x01"
      "0}",
      "\x81",
      "\x81\x01\x81",
      "\xb7\x01\xfe",
      "A\x81@B\x81\x7f\x80\xff\x01\xb7\xfe\xce\xf1}",
  };
  Utf8Encoder encoder;
  std::string out;
  for (const auto& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    encoder.Convert(text, out);
    EXPECT_EQ(out, GbkToUtf8(text));
    encoder.Convert(text, out);  // the same text again
    EXPECT_EQ(out, GbkToUtf8(text));
  }
}

TEST(Utf8Encoder, AgreesWithTheCodecOnManyMixedTexts) {
  Utf8Encoder encoder;
  std::string out;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  // More distinct pieces than the encoder remembers, so its memory also starts afresh.
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(next() % 12);
    for (int i = 0; i < length; ++i) text += kPieces[next() % kPieces.size()];
    if (round % 3 == 0) text += std::to_string(round) + "\xb7\xfe";
    SCOPED_TRACE(testing::PrintToString(text));
    encoder.Convert(text, out);
    ASSERT_EQ(out, GbkToUtf8(text));
  }
  EXPECT_LE(encoder.Remembered(), Utf8Encoder::kMaxRemembered);
}

}  // namespace
}  // namespace kv
