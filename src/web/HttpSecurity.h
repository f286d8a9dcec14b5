// The small pieces of HTTP that keep the web page safe, free of any HTTP library so that they
// are tested directly: the headers every response carries, the session cookie, HTTP Basic
// credentials, and the same-origin check of actions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

inline constexpr std::string_view kSessionCookieName = "kvweb_session";
// Over HTTPS the cookie carries the __Host- prefix: browsers then take it only from a secure
// origin, for this host alone (no Domain), with Path=/, so no other site or port can plant one.
inline constexpr std::string_view kSecureSessionCookieName = "__Host-kvweb_session";
// Over HTTPS: browsers that saw the page over HTTPS refuse plain HTTP to this host for a year.
inline constexpr std::string_view kStrictTransportSecurity = "max-age=31536000";
inline constexpr std::string_view kCsrfHeader = "X-CSRF-Token";

// Every response: a Content-Security-Policy that admits only our own script and style files
// (no inline script or style, no frames, no other origin), nosniff, no referrer to other sites, no
// framing.
std::vector<std::pair<std::string, std::string>> SecurityHeaders();

// The session cookie's name: kSecureSessionCookieName over HTTPS, else kSessionCookieName.
std::string_view SessionCookieName(bool secure);

// Set-Cookie values: the session cookie (HttpOnly, SameSite=Strict, Path=/, over HTTPS Secure and
// the __Host- name) and the one that removes it.
std::string SessionCookie(std::string_view sessionId, bool secure);
std::string ExpiredSessionCookie(bool secure);

// The value of cookie `name` in a Cookie request header; empty when absent.
std::string CookieValue(std::string_view cookieHeader, std::string_view name);

struct BasicCredentials {
  std::string user;
  std::string password;
};
// The credentials of an "Authorization: Basic ..." header; nothing when it is not one.
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header);

// Whether an action's Origin (or, without one, Referer) header names the host the request was
// sent to. A request with neither is let through: the CSRF token still guards it.
bool FromSameOrigin(std::string_view origin, std::string_view referer, std::string_view host);

}  // namespace kv
