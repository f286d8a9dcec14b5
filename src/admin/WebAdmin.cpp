/*
 * Owns the web server for one service host. The constructor registers a callback that reports the
 * server's state to the host as JSON, Start loads the settings and builds the server, and the
 * destructor stops the server before unregistering the callback.
 */
#include "admin/WebAdmin.h"

#include <utility>

#include "web/WebSettings.h"

namespace kv {

WebAdmin::WebAdmin(ServiceHost& host, std::filesystem::path home)
    : host_(host), home_(std::move(home)), backend_(host, home_) {
  host_.SetWebStateSource([this] {
    const WebServerState state = State();
    return Json{{"state", std::string(WebStateName(state.state))},
                {"url", state.url},
                {"detail", state.message},
                {"refusing", state.refusing}};
  });
}

WebAdmin::~WebAdmin() {
  Stop();
  host_.SetWebStateSource(nullptr);
}

void WebAdmin::Start() {
  WebSettings settings;
  if (const Status loaded = LoadWebSettings(home_, settings); !loaded) {
    // With no server made, State answers with this failure, so the status still carries the
    // reason.
    settingsFailure_ = {.state = WebState::kFailed, .url = {}, .message = loaded.error()};
    return;
  }
  server_ = std::make_unique<WebServer>(std::move(settings), backend_);
  server_->Start();  // the outcome, good or bad, is in State()
}

void WebAdmin::Stop() {
  if (server_) server_->Stop();
}

WebServerState WebAdmin::State() const { return server_ ? server_->State() : settingsFailure_; }

}  // namespace kv
