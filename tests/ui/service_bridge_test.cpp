// The bridge between the service thread and the window under a storm of page views: the window
// gets at most about ten a second, always the newest, and no view waits in the event queue.
#include <gtest/gtest.h>

#include <QObject>
#include <thread>
#include <vector>

#include "ui/ServiceBridge.h"
#include "ui/UiTestSupport.h"

namespace kv {
namespace {

class Recorder : public ServiceObserver {
 public:
  void PageChanged(std::shared_ptr<const PoolView> page) override { pages.push_back(page->id); }
  void ListenStateChanged(bool) override {}
  void Notify(const std::string&) override {}
  void ScanEnded() override { ++scans; }
  void ReselectCurrentPool() override {}

  std::vector<std::string> pages;
  int scans = 0;
};

std::shared_ptr<const PoolView> View(int n) {
  auto view = std::make_shared<PoolView>();
  view->index = 0;
  view->id = std::to_string(n);
  return view;
}

TEST(ServiceBridge, AStormOfViewsReachesTheWindowCoalescedAndEndsWithTheNewest) {
  QObject context;
  Recorder window;
  ServiceBridge bridge(context, window);

  // A single change after a quiet time is rendered at once.
  bridge.PageChanged(View(0));
  ASSERT_TRUE(test::WaitUntil([&] { return window.pages.size() == 1; }, 1000));

  // 20,000 views from the service thread, as fast as it can post them, over about a second.
  std::thread service([&] {
    for (int n = 1; n <= 20000; ++n) {
      bridge.PageChanged(View(n));
      if (n % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bridge.ScanEnded();
  });
  test::WaitUntil([&] { return window.scans == 1; }, 10000);
  service.join();
  ASSERT_TRUE(test::WaitUntil([&] { return window.pages.back() == "20000"; }, 1000));

  // About one view per 100 ms of storm (the storm lasts at least a second), never a backlog.
  EXPECT_LE(window.pages.size(), 40u);
  EXPECT_GE(window.pages.size(), 3u);
  EXPECT_EQ(bridge.ViewsDelivered(), static_cast<int>(window.pages.size()));
  for (std::size_t i = 1; i < window.pages.size(); ++i) {
    EXPECT_LT(std::stoi(window.pages[i - 1]), std::stoi(window.pages[i]));  // never an older one
  }
}

}  // namespace
}  // namespace kv
