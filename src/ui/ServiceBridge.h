// Carries the service's reports to the window thread. The service calls it on its own thread;
// each call is queued to the window's event loop and handed there to the window's handlers, so
// that the window only ever touches immutable data on its own thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

#include "net/ServiceHost.h"

namespace kv {

class ServiceBridge final : public ServiceObserver {
 public:
  // `target` handles the reports on the thread of `context`, which must outlive the service.
  ServiceBridge(QObject& context, ServiceObserver& target) : context_(context), target_(target) {}

  void PageChanged(std::shared_ptr<const PoolView> page) override {
    Post([this, page = std::move(page)] { target_.PageChanged(page); });
  }
  void ListenStateChanged(bool listening) override {
    Post([this, listening] { target_.ListenStateChanged(listening); });
  }
  void Notify(const std::string& messageUtf8) override {
    Post([this, messageUtf8] { target_.Notify(messageUtf8); });
  }
  void ScanEnded() override {
    Post([this] { target_.ScanEnded(); });
  }
  void ReselectCurrentPool() override {
    Post([this] { target_.ReselectCurrentPool(); });
  }

 private:
  template <class Call>
  void Post(Call call) {
    QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
  }

  QObject& context_;
  ServiceObserver& target_;
};

}  // namespace kv
