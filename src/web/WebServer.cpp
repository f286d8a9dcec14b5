/*
 * Runs the administration web page. Start refuses to listen until a password hash is stored, and
 * checks a configured certificate and key as a PEM pair. It then builds WebRoutes and an
 * HttpDaemon that hands every request to those routes. Stop tears things down in the reverse
 * order, daemon before routes. The mutex guards the state record and the daemon pointer, so
 * another thread can call State, which adds the refusals seen lately and a connection-limit entry
 * while every connection is busy.
 */
#include "web/WebServer.h"

#include <gnutls/gnutls.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "core/ConfigStore.h"
#include "web/HttpDaemon.h"
#include "web/WebRoutes.h"

namespace kv {
namespace {

std::string UrlOf(const WebSettings& settings, int port) {
  const bool v6 = settings.address.find(':') != std::string::npos;
  return std::string(settings.Https() ? "https://" : "http://") + (v6 ? "[" : "") +
         settings.address + (v6 ? "]" : "") + ":" + std::to_string(port) + "/";
}

// Reads the file's bytes unchanged and returns nullopt only when it cannot be opened, so an empty
// file yields an empty string rather than nothing.
std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The certificate and key, read and checked as a pair; nothing when they cannot be used.
std::optional<HttpDaemon::Tls> LoadTls(const WebSettings& settings) {
  auto certificate = ReadWhole(settings.certificate);
  auto key = ReadWhole(settings.key);
  if (!certificate || !key) return std::nullopt;
  // The credentials exist only to see whether GnuTLS parses the PEM certificate and key as a
  // matching pair. They are freed whether or not loading succeeded, and the daemon gets the PEM
  // text itself.
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) {
    return std::nullopt;
  }
  const gnutls_datum_t certificateData{
      .data = reinterpret_cast<unsigned char*>(certificate->data()),
      .size = static_cast<unsigned>(certificate->size())};
  const gnutls_datum_t keyData{.data = reinterpret_cast<unsigned char*>(key->data()),
                               .size = static_cast<unsigned>(key->size())};
  const int loaded = gnutls_certificate_set_x509_key_mem(credentials, &certificateData, &keyData,
                                                         GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(credentials);
  if (loaded < 0) return std::nullopt;
  return HttpDaemon::Tls{.certificatePem = std::move(*certificate), .keyPem = std::move(*key)};
}

// The process's limit of open descriptors, which the workstations' connections share.
std::size_t DescriptorLimit() {
  rlimit limit{};
  // A failed query or an unlimited limit counts as 1 << 20 descriptors, so the connection cap is
  // still computed from a finite number.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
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
  // Reached only for a value outside the enumerators.
  return "stopped";
}

WebServer::WebServer(WebSettings settings, WebBackend& backend)
    : settings_(std::move(settings)),
      backend_(backend),
      config_(std::make_unique<ConfigStore>(settings_.home)) {}

WebServer::~WebServer() { Stop(); }

Status WebServer::Start() {
  // Already running: a second Start does nothing and succeeds.
  if (daemon_) return {};
  // Passed to WebRoutes as a function, so the hash is read again each time it is asked for rather
  // than once here.
  const auto passwordHash = [this] { return config_->ReadWebPasswordHash(); };
  if (passwordHash().empty()) {
    const std::string message =
        "web page not started: no web password is set; " + std::string(kSetWebPasswordHint);
    SetState(WebState::kNoPassword, message);
    return Status::Error(ErrorCode::kBadSetting, message);
  }
  std::optional<HttpDaemon::Tls> tls;
  // tls is loaded only for HTTPS. A certificate or key that cannot be read or paired ends the
  // start in kFailed.
  if (settings_.Https() && !(tls = LoadTls(settings_))) {
    const std::string message = "web page not started: the certificate " +
                                settings_.certificate.string() + " or key " +
                                settings_.key.string() + " cannot be used";
    SetState(WebState::kFailed, message);
    return Status::Error(ErrorCode::kBadSetting, message);
  }
  routes_ =
      std::make_unique<WebRoutes>(backend_, passwordHash, settings_.Https(), settings_, refusals_);
  // WebConnectionCap combines the configured maximum with the descriptor limit. The handler calls
  // into routes_, so routes_ has to outlive the daemon.
  auto daemon = std::make_unique<HttpDaemon>(
      settings_.limits, WebConnectionCap(settings_.limits.maxConnections, DescriptorLimit()),
      refusals_, [this](const WebRequest& request) { return routes_->Handle(request); });
  if (!daemon->Start(settings_.address, settings_.port, tls ? &*tls : nullptr)) {
    const std::string message = "web page not started: cannot listen on " + settings_.address +
                                " port " + std::to_string(settings_.port) +
                                " (address not local, or port in use)";
    SetState(WebState::kFailed, message);
    routes_.reset();
    return Status::Error(ErrorCode::kUnknown, message);
  }
  // Set before SetState, which builds the URL from port_. When settings ask for port 0, this is
  // the port actually chosen.
  port_ = daemon->Port();
  {
    std::lock_guard lock(mutex_);  // State() reads the daemon's connection count
    daemon_ = std::move(daemon);
  }
  SetState(WebState::kRunning, "web page at " + UrlOf(settings_, port_));
  return {};
}

void WebServer::Stop() {
  if (!daemon_) return;
  // The daemon is stopped before its pointer is cleared under the lock and before routes_ goes,
  // since its handler calls into routes_.
  daemon_->Stop();
  {
    std::lock_guard lock(mutex_);
    daemon_.reset();
  }
  routes_.reset();
  port_ = 0;
  SetState(WebState::kStopped, "web page stopped");
}

WebServerState WebServer::State() const {
  std::lock_guard lock(mutex_);
  WebServerState state = state_;
  if (state.state != WebState::kRunning || !daemon_) return state;
  // Full when open connections reach the daemon's maximum. Then connection-limit is listed first,
  // and a recent connection-limit refusal is not listed again. Example: full, with recent refusals
  // connection-limit and R, gives connection-limit followed by R.
  const bool full = daemon_->Watch().Open() >= daemon_->Watch().MaxConnections();
  if (full) state.refusing.emplace_back(WebRefusalName(WebRefusal::kConnectionLimit));
  for (const WebRefusal refusal : refusals_.Recent()) {
    if (full && refusal == WebRefusal::kConnectionLimit) continue;
    state.refusing.emplace_back(WebRefusalName(refusal));
  }
  return state;
}

int WebServer::Port() const { return port_; }

void WebServer::SetState(WebState state, std::string message) {
  std::lock_guard lock(mutex_);
  state_.state = state;
  // The URL is kept only while running and cleared in every other state.
  state_.url = state == WebState::kRunning ? UrlOf(settings_, port_) : std::string();
  state_.message = std::move(message);
}

}  // namespace kv
