// The words of an alert: the Chinese sentence that the administrator reads in the mail, the
// group chat and the window's balloon, the mail's subject, and the English line of the log.
#pragma once

#include <string>

#include "alerts/Alert.h"

namespace kv {

// One Chinese sentence, e.g. "服务器 P01 的产品 QD 已用 18/20 个节点，接近满员".
std::string AlertChineseText(const AlertMessage& alert);
// The mail's subject: "[KVServer] 告警：..." / "[KVServer] 已恢复：..." / "[KVServer] 测试告警".
std::string AlertSubject(const AlertMessage& alert);
// The log's line, English: "alert near-full on QD of pool P01: 18 of 20 seats in use".
std::string AlertLogLine(const AlertMessage& alert);

}  // namespace kv
