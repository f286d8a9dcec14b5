/*
 * Spins the Qt event loop in rounds of at most 10 ms until a condition holds or the time runs out.
 */
#include "shots/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kv {

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // `done` is checked before the clock, so a condition that already holds returns true even with a
  // timeout of 0.
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace kv
