#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/TextCodec.h"

namespace kv {
namespace {

// GBK bytes as code page 936 has them, for texts the system carries.
TEST(TextCodec, AgreesWithCodePage936OnTheSystemsTexts) {
  struct Case {
    const char* utf8;
    const char* gbk;
  };
  const Case cases[] = {
      {"标准版", "\xb1\xea\xd7\xbc\xb0\xe6"},
      {"提示", "\xcc\xe1\xca\xbe"},
      {"国标清单", "\xb9\xfa\xb1\xea\xc7\xe5\xb5\xa5"},
      {"土建、装饰", "\xcd\xc1\xbd\xa8\xa1\xa2\xd7\xb0\xca\xce"},
      {"√", "\xa1\xcc"},
      {"——", "\xa1\xaa\xa1\xaa"},
      {"€", "\x80"},
      {"plain ASCII 123", "plain ASCII 123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
  }
}

TEST(TextCodec, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ToAnsiText(u"a\u00dfb"), "a?b");      // ß has no GBK form
  EXPECT_EQ(ToAnsiText(u"x\U0001F600y"), "x?y");  // one character, one "?"
  EXPECT_EQ(Utf8ToGbk("a\xff"
                      "b"),
            "a?b");                        // malformed UTF-8 byte
  EXPECT_EQ(Utf8ToGbk("\xe6\xa0"), "??");  // truncated sequence
}

TEST(TextCodec, TcpLinkIsOneCharacterPerByte) {
  // Received bytes are Latin-1 characters, then GBK: "°" (0xB0) has a GBK form, "ß" has none.
  EXPECT_EQ(TcpBytesToGbk("R\xb0"), "R\xa1\xe3");
  EXPECT_EQ(TcpBytesToGbk("\xdf"), "?");
  EXPECT_EQ(TcpBytesToGbk("0QD\001P01"), "0QD\001P01");
  // Outgoing: Chinese goes out as "?", the euro sign as its Windows-1252 byte.
  EXPECT_EQ(GbkToTcpBytes("\xb1\xea\xd7\xbc"), "??");
  EXPECT_EQ(GbkToTcpBytes("\x80"), "\x80");
  EXPECT_EQ(GbkToTcpBytes("\xa1\xe3"), "\xb0");
}

// An encoder gives the link bytes of GbkToTcpBytes, for a text met again and for one that
// follows another.
TEST(TextCodec, EncoderGivesTheLinkBytesOfEveryText) {
  const std::string texts[] = {"\xb1\xea\xd7\xbc", "\xa1\xe3", "\xa1\xe3", "plain", "\x80",
                               "\xb1\xea\xd7\xbc", "",         "\xa1\xe3x"};
  TcpTextEncoder encoder;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(encoder.Encode(text), GbkToTcpBytes(text));
  }
}

// The service, the window and the web pages convert at the same time: each conversion gets the
// whole of its own text.
TEST(TextCodec, ThreadsConvertAtTheSameTime) {
  const std::string utf8 = "标准版土建、装饰";
  const std::string gbk = Utf8ToGbk(utf8);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (Utf8ToGbk(utf8) != gbk || GbkToUtf8(gbk) != utf8) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Texts are looked at eight bytes at a time and then byte by byte: a byte above ASCII is found
// wherever it stands, in texts of every length around a word.
TEST(TextCodec, TellsAsciiTextWhereverAHighByteStands) {
  for (std::size_t length = 0; length <= 17; ++length) {
    const std::string ascii(length, '\x7f');
    EXPECT_TRUE(IsAscii(ascii)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = ascii;
      text[at] = '\x80';
      EXPECT_FALSE(IsAscii(text)) << length << " " << at;
    }
  }
}

TEST(TextCodec, TellsTextSavedAsUtf8FromGbk) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
  };
  const Case cases[] = {
      {.name = "ASCII", .bytes = "[ServerCaption]\r\nP01=Pool\r\n", .utf8 = false},
      {.name = "GBK 审计中心", .bytes = "P02=\xC9\xF3\xBC\xC6\xD6\xD0\xD0\xC4", .utf8 = false},
      {.name = "GBK 造价审计", .bytes = "\xD4\xEC\xBC\xDB\xC9\xF3\xBC\xC6", .utf8 = false},
      {.name = "UTF-8 审计中心",
       .bytes = "P02=\xE5\xAE\xA1\xE8\xAE\xA1\xE4\xB8\xAD\xE5\xBF\x83",
       .utf8 = true},
      {.name = "byte-order mark", .bytes = "\xEF\xBB\xBF[ServerParameter]", .utf8 = true},
      {.name = "truncated UTF-8", .bytes = "P02=\xE5\xAE", .utf8 = false},
      {.name = "overlong form", .bytes = "\xC0\xAF", .utf8 = false},
      {.name = "surrogate", .bytes = "\xED\xA0\x80", .utf8 = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LooksLikeUtf8(c.bytes), c.utf8);
  }
}

}  // namespace
}  // namespace kv
