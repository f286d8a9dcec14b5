#include "web/WebPages.h"

#include "web/WebAssets.h"

namespace kv {
namespace {

// The template with its one placeholder replaced by `value`, escaped.
std::string Fill(std::string_view templateName, std::string_view placeholder,
                 std::string_view value) {
  const WebAsset* asset = FindWebAsset(templateName);
  if (asset == nullptr) return {};
  std::string page(asset->bytes);
  const auto at = page.find(placeholder);
  if (at != std::string::npos) page.replace(at, placeholder.size(), EscapeHtml(value));
  return page;
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string LoginPage(std::string_view message) {
  return Fill("login.html", "{{MESSAGE}}", message);
}

std::string AdminPage(std::string_view csrfToken) {
  return Fill("index.html", "{{CSRF}}", csrfToken);
}

}  // namespace kv
