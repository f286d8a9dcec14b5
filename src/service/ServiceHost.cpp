/*
 * Runs a Service on one dedicated thread that drives an io_context. The Impl owns the io_context,
 * a work guard, the Service built on that io_context, and the thread. Load runs on the caller's
 * thread and records whether it succeeded; Open refuses until it has, then starts the thread and
 * runs Service::Open there. Requests without a result are posted and return at once; requests with
 * a result go through RunAndWait and block the caller until the service thread has run them.
 * Getters such as Settings, Pools and the bound ports call the Service directly on the caller's
 * thread.
 */
#include "service/ServiceHost.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <future>
#include <thread>
#include <utility>

#include "service/Service.h"

namespace kv {

class ServiceHost::Impl {
 public:
  // The Service gets `io` in its constructor, so `io` must stay declared before `service`: members
  // are built in declaration order.
  explicit Impl(ServiceOptions options) : service(io, std::move(options)) {}
  // stop() makes run() return even though the work guard still holds the loop open; only then can
  // join() finish. The thread is joined before the members are destroyed, so no handler runs
  // against a destroyed Service.
  ~Impl() {
    io.stop();
    if (thread.joinable()) thread.join();
  }

  void StartThread() {
    // A second call, such as a repeated Open, starts no second thread.
    if (thread.joinable()) return;
    thread = std::thread([this] {
      // The Service is bound to the new thread before run() executes any posted handler.
      service.BindToCurrentThread();
      io.run();
    });
  }

  // Runs `work` on the service thread and waits for it; inline when there is no service thread
  // yet or when called on it.
  template <typename Work>
  void RunAndWait(Work&& work) {
    // Waiting here would hang in both cases: before StartThread nothing runs the loop, and on the
    // service thread the caller would block the only thread that could run the task.
    if (!thread.joinable() || std::this_thread::get_id() == thread.get_id()) {
      work();
      return;
    }
    std::packaged_task<void()> task(std::forward<Work>(work));
    std::future<void> done = task.get_future();
    // The task is captured by reference; the caller's frame outlives it because done.get() waits.
    // An exception thrown by `work` is stored in the future and rethrown to the caller by get().
    asio::post(io, [&task] { task(); });
    done.get();
  }

  template <typename Work>
  void Post(Work&& work) {
    asio::post(io, std::forward<Work>(work));
  }

  // One thread runs the loop: handlers it posts to itself skip the shared queue and its lock.
  // Other threads still post to it safely.
  asio::io_context io{1};
  // Without the guard, run() would return as soon as the queue is empty, and the thread would end
  // before any request was posted.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  Service service;
  bool loaded = false;
  std::thread thread;
};

ServiceHost::ServiceHost(ServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

ServiceHost::~ServiceHost() = default;

// Runs on the caller's thread. `loaded` is set only on success, so a failing Load after a good one
// makes Open refuse again.
Status ServiceHost::Load() {
  Status status = impl_->service.Load();
  impl_->loaded = status.ok();
  return status;
}

const ServerSettings& ServiceHost::Settings() const { return impl_->service.Settings(); }
std::vector<PoolSummary> ServiceHost::Pools() const { return impl_->service.Pools(); }
bool ServiceHost::NoPoolFile() const { return impl_->service.NoPoolFile(); }
bool ServiceHost::NoSettingsFile() const { return impl_->service.NoSettingsFile(); }
std::vector<std::string> ServiceHost::LoadWarnings() const { return impl_->service.LoadWarnings(); }

void ServiceHost::SetObserver(ServiceObserver* observer) { impl_->service.SetObserver(observer); }

Status ServiceHost::Open() {
  if (!impl_->loaded) return Status::Error("the service was not loaded");
  impl_->StartThread();
  Status status;
  // StartThread runs first, so Service::Open runs on the service thread and not inline.
  impl_->RunAndWait([this, &status] { status = impl_->service.Open(); });
  return status;
}

void ServiceHost::SelectPool(int index) {
  // Posted: the call returns before the pool changes, and the index is captured by value.
  impl_->Post([this, index] { impl_->service.SelectPool(index); });
}

void ServiceHost::RefreshData() {
  impl_->Post([this] { impl_->service.RefreshData(); });
}

void ServiceHost::StartListening() {
  impl_->Post([this] { impl_->service.StartListening(); });
}

void ServiceHost::StopListening() {
  impl_->Post([this] { impl_->service.StopListening(); });
}

std::optional<HintReach> ServiceHost::SendServerHint(const std::string& gbkPoolId,
                                                     const std::string& gbkText) {
  std::optional<HintReach> reached;
  impl_->RunAndWait([&] { reached = impl_->service.SendServerHint(gbkPoolId, gbkText); });
  return reached;
}

Status ServiceHost::ReleaseSeat(const std::string& gbkPoolId, const std::string& gbkCode,
                                const std::string& host, Json& released) {
  Status status;
  impl_->RunAndWait(
      [&] { status = impl_->service.ReleaseSeat(gbkPoolId, gbkCode, host, released); });
  return status;
}

void ServiceHost::WithSettingsEdit(const std::function<void(WebSettingsEdit&)>& work) {
  // The editor reference is used only inside `work`, on the service thread, while the caller
  // waits.
  impl_->RunAndWait([&] { work(impl_->service.SettingsEdit()); });
}

ServiceCounters ServiceHost::Counters() {
  ServiceCounters counters;
  impl_->RunAndWait([&] { counters = impl_->service.Counters(); });
  return counters;
}

void ServiceHost::SetWebStateSource(std::function<Json()> source) {
  // Moving `source` from a reference capture is possible only because RunAndWait blocks until the
  // lambda has run.
  impl_->RunAndWait([&] { impl_->service.SetWebStateSource(std::move(source)); });
}

Json ServiceHost::StatusValue() {
  Json status;
  impl_->RunAndWait([&] { status = impl_->service.StatusValue(); });
  return status;
}

int ServiceHost::BoundUdpPort() const { return impl_->service.BoundUdpPort(); }
int ServiceHost::BoundTcpPort() const { return impl_->service.BoundTcpPort(); }

std::filesystem::path ServiceHost::ControlSocket() const { return impl_->service.ControlSocket(); }

}  // namespace kv
