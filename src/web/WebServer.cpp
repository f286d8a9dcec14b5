#include "web/WebServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include "core/ConfigStore.h"
#include "web/WebRoutes.h"

namespace kv {
namespace {

// A browser may open a connection before it needs one; an idle connection gives its thread back
// after this long.
constexpr time_t kIdleSeconds = 1;
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

std::unique_ptr<httplib::Server> MakeServer(const WebSettings& settings) {
  if (!settings.Https()) return std::make_unique<httplib::Server>();
  return std::make_unique<httplib::SSLServer>(settings.certificate.c_str(), settings.key.c_str());
}

std::string UrlOf(const WebSettings& settings, int port) {
  const bool v6 = settings.address.find(':') != std::string::npos;
  return std::string(settings.Https() ? "https://" : "http://") + (v6 ? "[" : "") +
         settings.address + (v6 ? "]" : "") + ":" + std::to_string(port) + "/";
}

}  // namespace

std::string_view WebStateName(WebState state) {
  switch (state) {
    case WebState::kStopped:
      return "stopped";
    case WebState::kNoPassword:
      return "no-password";
    case WebState::kFailed:
      return "failed";
    case WebState::kRunning:
      return "running";
  }
  return "stopped";
}

WebServer::WebServer(WebSettings settings, WebBackend& backend)
    : settings_(std::move(settings)),
      backend_(backend),
      config_(std::make_unique<ConfigStore>(settings_.home)) {}

WebServer::~WebServer() { Stop(); }

Status WebServer::Start() {
  if (server_) return {};
  const auto passwordHash = [this] { return config_->ReadWebPasswordHash(); };
  if (passwordHash().empty()) {
    const std::string message =
        "web page not started: no web password is set; " + std::string(kSetWebPasswordHint);
    SetState(WebState::kNoPassword, message);
    return Status::Error(ErrorCode::kBadSetting, message);
  }
  auto server = MakeServer(settings_);
  if (!server->is_valid()) {
    const std::string message = "web page not started: the certificate " +
                                settings_.certificate.string() + " or key " +
                                settings_.key.string() + " cannot be used";
    SetState(WebState::kFailed, message);
    return Status::Error(ErrorCode::kBadSetting, message);
  }
  routes_ = std::make_unique<WebRoutes>(backend_, passwordHash, settings_.Https());
  routes_->Install(*server);
  // httplib takes ownership of the queue it is handed.
  server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server->set_keep_alive_max_count(1);
  server->set_keep_alive_timeout(kIdleSeconds);
  server->set_read_timeout(5);
  server->set_write_timeout(5);
  server->set_payload_max_length(kMaxRequestBytes);
  // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would let a second server
  // bind the same port and take half of the page's connections.
  server->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  const int port =
      settings_.port == 0
          ? server->bind_to_any_port(settings_.address)
          : (server->bind_to_port(settings_.address, settings_.port) ? settings_.port : -1);
  if (port <= 0) {
    const std::string message = "web page not started: cannot listen on " + settings_.address +
                                " port " + std::to_string(settings_.port) +
                                " (address not local, or port in use)";
    SetState(WebState::kFailed, message);
    routes_.reset();
    return Status::Error(ErrorCode::kUnknown, message);
  }
  port_ = port;
  server_ = std::move(server);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop that came before the listen loop began would be lost, and Stop would wait for ever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SetState(WebState::kRunning, "web page at " + UrlOf(settings_, port));
  return {};
}

void WebServer::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  routes_.reset();
  port_ = 0;
  SetState(WebState::kStopped, "web page stopped");
}

WebServerState WebServer::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

int WebServer::Port() const { return port_; }

void WebServer::SetState(WebState state, std::string message) {
  std::lock_guard lock(mutex_);
  state_.state = state;
  state_.url = state == WebState::kRunning ? UrlOf(settings_, port_) : std::string();
  state_.message = std::move(message);
}

}  // namespace kv
