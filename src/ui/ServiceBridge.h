// Carries the service's reports to the window thread. The service calls it on its own thread;
// each call is queued to the window's event loop and handed there to the window's handlers, so
// that the window only ever touches immutable data on its own thread.
//
// Page views are coalesced: under load the service builds a view per registry change (hundreds a
// second), far more than anyone can read and more than the window can render, so queued views
// would pile up in the event queue. The bridge keeps only the newest view and hands it over at
// most once per render interval (at once when the last one is older than that).
#pragma once

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "service/ServiceHost.h"

namespace kv {

class ServiceBridge final : public ServiceObserver {
 public:
  static constexpr std::chrono::milliseconds kRenderInterval{100};

  // `target` handles the reports on the thread of `context`, which must outlive the service.
  // Constructed on that thread.
  ServiceBridge(QObject& context, ServiceObserver& target);

  void PageChanged(std::shared_ptr<const PoolView> page) override;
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
  void AlertChanged(const AlertNotice& notice) override {
    Post([this, notice] { target_.AlertChanged(notice); });
  }

  // How many views were handed to the window (for tests and the memory script's log).
  int ViewsDelivered() const { return delivered_; }

 private:
  template <class Call>
  void Post(Call call) {
    QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
  }
  void Schedule();  // window thread
  void Deliver();   // window thread

  QObject& context_;
  ServiceObserver& target_;
  std::mutex mutex_;
  std::shared_ptr<const PoolView> pending_;  // guarded by mutex_
  bool posted_ = false;                      // guarded by mutex_: a Schedule is queued
  QTimer timer_;
  QElapsedTimer sinceDelivery_;
  int delivered_ = 0;
};

}  // namespace kv
