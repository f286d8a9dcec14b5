// Helpers of the window tests: waiting with the event loop running, answering message boxes,
// and a program folder's loopback-only configuration and pool file.
#pragma once

#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "support/ProgramHome.h"

namespace kv::test {

// Runs the event loop until `done` holds or `timeoutMs` pass; returns whether it holds.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Answers every modal message box as it appears (with `answer`) and records its text.
class BoxCatcher {
 public:
  explicit BoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok);
  const QStringList& Texts() const { return texts_; }
  void SetAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }

 private:
  QTimer timer_;
  QStringList texts_;
  QMessageBox::StandardButton answer_;
};

// Two pools: P01 with the fixed products QD and QS, P02 with the described product SA.
extern const char kTwoPools[];

// Writes the program folder of a window that serves on loopback: cfg/cfg.ini binding the TCP
// listener to 127.0.0.1 on `tcpPort` (UDP on a free port), and cfg/pools.json with `pools`.
void WriteLoopbackServer(const ProgramHome& home, int tcpPort, const char* pools = kTwoPools);

}  // namespace kv::test
