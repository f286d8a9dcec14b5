/*
 * Coalesces page views across threads. PageChanged stores the newest view under the mutex and
 * queues at most one Schedule. On the window thread, Schedule either delivers at once or arms the
 * single-shot timer for the rest of the interval. Deliver takes the pending view, restarts the
 * clock and passes the view to the target.
 */
#include "ui/ServiceBridge.h"

namespace kv {

ServiceBridge::ServiceBridge(QObject& context, ServiceObserver& target)
    : context_(context), target_(target) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { Deliver(); });
}

void ServiceBridge::PageChanged(std::shared_ptr<const PoolView> page) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(page);  // an older view nobody has seen yet is simply dropped
  if (posted_) return;
  posted_ = true;
  Post([this] { Schedule(); });
}

void ServiceBridge::Schedule() {
  {
    std::lock_guard lock(mutex_);
    posted_ = false;
  }
  if (timer_.isActive()) return;  // the newest view goes out when it fires
  const auto interval = static_cast<qint64>(kRenderInterval.count());
  // With no earlier delivery the view goes out at once; for example, a delivery 30 ms ago with a
  // 100 ms interval starts the timer for 70 ms.
  const qint64 since = sinceDelivery_.isValid() ? sinceDelivery_.elapsed() : interval;
  if (since >= interval) {
    Deliver();
  } else {
    timer_.start(static_cast<int>(interval - since));
  }
}

void ServiceBridge::Deliver() {
  std::shared_ptr<const PoolView> page;
  {
    std::lock_guard lock(mutex_);
    page = std::move(pending_);
    pending_.reset();
  }
  if (!page) return;
  sinceDelivery_.start();
  ++delivered_;
  target_.PageChanged(std::move(page));
}

}  // namespace kv
