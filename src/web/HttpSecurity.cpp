/*
 * Builds and reads the page's security headers and session cookies, and parses Basic credentials
 * with libsodium's base64 decoder. It also compares the authority of Origin or Referer with the
 * Host. The secure flag picks the cookie name and adds the Secure attribute, so HTTP and HTTPS
 * sessions use separate cookies.
 */
#include "web/HttpSecurity.h"

#include <sodium.h>

#include "core/TextUtil.h"

namespace kv {
namespace {

// "scheme://host[:port]/..." -> "host[:port]"; empty when `url` has no scheme.
std::string_view Authority(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  return url.substr(0, url.find('/'));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SecurityHeaders() {
  return {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      // Not "no-referrer": with it, browsers send "Origin: null" on form posts, and the
      // same-origin check of the login could not tell our own form from another site's.
      {"Referrer-Policy", "same-origin"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  };
}

std::string_view SessionCookieName(bool secure) {
  return secure ? kSecureSessionCookieName : kSessionCookieName;
}

std::string SessionCookie(std::string_view sessionId, bool secure) {
  std::string cookie = std::string(SessionCookieName(secure)) + "=" + std::string(sessionId) +
                       "; Path=/; HttpOnly; SameSite=Strict";
  if (secure) cookie += "; Secure";
  return cookie;
}

std::string ExpiredSessionCookie(bool secure) {
  std::string cookie =
      std::string(SessionCookieName(secure)) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
  if (secure) cookie += "; Secure";
  return cookie;
}

std::string CookieValue(std::string_view cookieHeader, std::string_view name) {
  while (!cookieHeader.empty()) {
    const auto end = cookieHeader.find(';');
    // Pairs are split on ';' and trimmed: "a=1; sid = x " with name "sid" gives "x", and the first
    // matching name wins.
    std::string_view pair = Trim(cookieHeader.substr(0, end));
    cookieHeader =
        end == std::string_view::npos ? std::string_view() : cookieHeader.substr(end + 1);
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos && Trim(pair.substr(0, equals)) == name) {
      return std::string(Trim(pair.substr(equals + 1)));
    }
  }
  return {};
}

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header) {
  header = Trim(header);
  constexpr std::string_view kScheme = "Basic ";
  // At least one byte must follow "Basic ".
  if (header.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size() - 1; ++i) {  // the scheme ignores letter case
    // ORing with 0x20 folds ASCII upper case to lower, so "BASIC" and "basic" pass; the space is
    // then checked exactly.
    if ((header[i] | 0x20) != (kScheme[i] | 0x20)) return std::nullopt;
  }
  if (header[kScheme.size() - 1] != ' ') return std::nullopt;
  const std::string_view encoded = Trim(header.substr(kScheme.size()));
  // Base64 text never decodes to more bytes than it has characters, so this buffer is large
  // enough.
  std::string decoded(encoded.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                        encoded.data(), encoded.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  decoded.resize(length);
  const auto colon = decoded.find(':');
  // Splits at the first colon, so a password may contain colons: "u:a:b" gives user "u" and
  // password "a:b".
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{.user = decoded.substr(0, colon), .password = decoded.substr(colon + 1)};
}

bool FromSameOrigin(std::string_view origin, std::string_view referer, std::string_view host) {
  // A literal "null" Origin fails. With no Origin the Referer is checked, and with neither the
  // request counts as same-origin.
  if (!origin.empty()) return origin != "null" && Authority(origin) == host;
  if (!referer.empty()) return Authority(referer) == host;
  return true;
}

}  // namespace kv
