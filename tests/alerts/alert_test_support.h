// What the alert tests share: a firing alert to send, and Base64 read back.
#pragma once

#include <sodium.h>

#include <string>
#include <vector>

#include "alerts/Alert.h"

namespace kv::test {

// The alert fires at 20 of 20 nodes and carries a fixed time, so the texts built from it are the
// same on every run.
inline AlertMessage FullAlert() {
  return AlertMessage{
      .kind = AlertKind::kFull,
      .state = AlertState::kFiring,
      .pool = "P01",
      .product = "QD",
      .inUse = 20,
      .nodes = 20,
      .refusals = 0,
      .time = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000))};
}

inline std::string FromBase64(const std::string& text) {
  // Decoding never yields more bytes than the text has characters, so this buffer is large enough.
  // CR and LF are skipped so folded Base64 decodes, and a failure returns a marker that no
  // expected text equals.
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), "\r\n", &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return "<not base64>";
  }
  return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

}  // namespace kv::test
