#include "web/WebPages.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "web/WebAssets.h"

namespace kv {
namespace {

struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// The template with each placeholder replaced by its value, escaped. The places are found in the
// template before anything is put in, so a value that holds a placeholder's name stays as it is.
std::string Fill(std::string_view templateName, std::initializer_list<Placeholder> placeholders) {
  const WebAsset* asset = FindWebAsset(templateName);
  if (asset == nullptr) return {};
  std::string page(asset->bytes);
  std::vector<std::pair<std::size_t, const Placeholder*>> places;
  for (const Placeholder& placeholder : placeholders) {
    const auto at = page.find(placeholder.name);
    if (at != std::string::npos) places.emplace_back(at, &placeholder);
  }
  // From the last place to the first: a replacement moves nothing that is still to come.
  std::sort(places.begin(), places.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [at, placeholder] : places) {
    page.replace(at, placeholder->name.size(), EscapeHtml(placeholder->value));
  }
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
  return Fill("login.html", {{"{{MESSAGE}}", message}});
}

std::string AdminPage(std::string_view csrfToken, std::string_view statusJson) {
  return Fill("index.html", {{"{{STATUS}}", statusJson}, {"{{CSRF}}", csrfToken}});
}

}  // namespace kv
