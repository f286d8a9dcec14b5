// Alerts by mail through a sendmail-compatible program ([Alerts] Sendmail, MailTo): the program
// is started directly (no shell) as `PROGRAM -i -- ADDRESS...`, the message is written to its
// standard input, and its exit status and first line of standard error are its answer. A
// program that takes longer than the timeout is killed.
#pragma once

#include <string>
#include <vector>

#include "alerts/AlertChannel.h"

namespace kv {

class MailChannel final : public AlertChannel {
 public:
  MailChannel(std::string program, std::vector<std::string> to)
      : program_(std::move(program)), to_(std::move(to)) {}

  ChannelAnswer Deliver(const AlertMessage& alert, std::chrono::milliseconds timeout,
                        const std::atomic<bool>& stop) override;

 private:
  std::string program_;
  std::vector<std::string> to_;
};

}  // namespace kv
