/*
 * Routes SIGTERM through a socket pair: the handler writes one byte into one end, and a
 * QSocketNotifier on the other end, served by the Qt event loop, reads that byte and emits
 * Terminated.
 */
#include "ui/TermSignalWatcher.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace kv {

namespace {

int g_signalFds[2] = {-1, -1};  // the handler may only touch plain data

void OnTerm(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
}

}  // namespace

TermSignalWatcher::TermSignalWatcher(QObject* parent) : QObject(parent) {
  // The pair is created once per process, and a later watcher reuses it.
  if (g_signalFds[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(g_signalFds[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(g_signalFds[1], &byte, 1);
    emit Terminated();
  });
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  // SA_RESTART keeps system calls that the signal interrupts from failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

TermSignalWatcher::~TermSignalWatcher() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace kv
