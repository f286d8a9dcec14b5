/*
 * Tests the mail pieces alerts are sent with: EncodedWords for the subject header, MailMessageText
 * for the whole message, and the alert texts. DecodeWords undoes the encoded words, so a subject
 * can be compared with its source and each word's length checked. The AlertText cases change only
 * the kind and state of the shared full alert, so every text shows pool P01, product QD and 20 of
 * 20.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "alert_test_support.h"
#include "alerts/AlertText.h"
#include "alerts/MailMessage.h"

namespace kv {
namespace {

// The text that encoded words stand for, and whether every word keeps to 75 characters.
std::string DecodeWords(const std::string& words, bool& withinLength) {
  // Matches one UTF-8 Base64 encoded word and captures its payload; text between words, such as
  // folding whitespace, is ignored.
  static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
  std::string text;
  withinLength = true;
  for (auto it = std::sregex_iterator(words.begin(), words.end(), word);
       it != std::sregex_iterator(); ++it) {
    // length(0) is the whole encoded word with its delimiters, held to the 75 characters allowed
    // for one encoded word.
    withinLength = withinLength && it->length(0) <= 75;
    text += test::FromBase64((*it)[1]);
  }
  return text;
}

TEST(MailMessage, SubjectsBecomeEncodedWordsThatDecodeToTheText) {
  // Mixed Chinese and ASCII, a long ASCII run ending in one multibyte character, and a long
  // Chinese run; the last two are too long for a single word.
  const std::string subjects[] = {
      "[KVServer] 告警：服务器 P01 的产品 QD 节点已满（20/20）",
      std::string(200, 'x') + "中",
      "长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长",
  };
  for (const std::string& subject : subjects) {
    SCOPED_TRACE(subject);
    const std::string words = EncodedWords(subject);
    bool withinLength = false;
    EXPECT_EQ(DecodeWords(words, withinLength), subject);
    EXPECT_TRUE(withinLength);
    // No raw byte above ASCII is left in the header, and the words are folded.
    for (const char c : words) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // A line break appears exactly when the words together are longer than 75 characters.
    EXPECT_EQ(words.find("\n") == std::string::npos, words.size() <= 75);
  }
  // A plain ASCII subject passes through unencoded.
  EXPECT_EQ(EncodedWords("plain subject"), "plain subject");
}

TEST(MailMessage, TheBodyIsUtf8InBase64) {
  const std::string body = AlertChineseText(test::FullAlert());
  const std::string message = MailMessageText({"a@example.org", "b@example.org"}, "主题", body);
  const std::size_t blank = message.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  // Keeps the newline that ends the last header line, so every header can be found together with
  // its trailing newline.
  const std::string head = message.substr(0, blank + 1);
  EXPECT_NE(head.find("To: a@example.org, b@example.org\n"), std::string::npos);
  EXPECT_NE(head.find("Subject: =?UTF-8?B?5Li76aKY?=\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Transfer-Encoding: base64\n"), std::string::npos);
  EXPECT_EQ(test::FromBase64(message.substr(blank + 2)), body);
  EXPECT_EQ(body, "服务器 P01 的产品 QD 节点已满（20/20）");
}

// The Chinese sentence and the log line of each rule, firing and resolved.
TEST(AlertText, EachRuleSaysWhatHappened) {
  struct Case {
    AlertKind kind;
    AlertState state;
    const char* chinese;
    const char* log;
  };
  const Case cases[] = {
      {AlertKind::kNearFull, AlertState::kFiring,
       "服务器 P01 的产品 QD 已用 20/20 个节点，接近满员",
       "alert near-full on QD of pool P01: 20 of 20 seats in use"},
      {AlertKind::kOver, AlertState::kFiring, "服务器 P01 的产品 QD 已用节点超出节点数（20/20）",
       "alert over on QD of pool P01: 20 of 20 seats in use"},
      {AlertKind::kFull, AlertState::kResolved,
       "已恢复：服务器 P01 的产品 QD 节点已满（现已用 20/20 个节点）",
       "alert full resolved on QD of pool P01: 20 of 20 seats in use"},
      {AlertKind::kRefusals, AlertState::kFiring, "服务器 P01 的产品 QD 10 分钟内拒绝连接 0 次",
       "alert refusals on QD of pool P01: 0 refusals within 10 minutes"},
      {AlertKind::kListenersDown, AlertState::kFiring, "服务器未在监听，计算机无法连接",
       "alert listeners-down: the workstations' listeners are not open"},
      {AlertKind::kHistoryFailed, AlertState::kResolved, "已恢复：使用记录无法写入",
       "alert history-failed resolved: the usage history cannot be written"},
  };
  for (const Case& c : cases) {
    AlertMessage alert = test::FullAlert();
    alert.kind = c.kind;
    alert.state = c.state;
    // Traced by the log line, which names the kind and state of a failing case.
    SCOPED_TRACE(AlertLogLine(alert));
    EXPECT_EQ(AlertChineseText(alert), c.chinese);
    EXPECT_EQ(AlertLogLine(alert), c.log);
  }
}

}  // namespace
}  // namespace kv
