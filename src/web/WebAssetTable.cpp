/*
 * Indexes the embedded files by name on the first lookup and gives each a content type from its
 * file extension. FindWebAsset then answers from that index, and the pointer it returns stays
 * valid for the life of the program.
 */
#include <map>
#include <string>

#include "web/WebAssets.h"

namespace kv {
namespace {

std::string_view ContentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// The map is built on the first call. The static's initialization runs once even when several
// threads call at the same time. For a duplicate name, emplace keeps the first file.
const std::map<std::string_view, WebAsset>& Table() {
  static const std::map<std::string_view, WebAsset> table = [] {
    std::map<std::string_view, WebAsset> built;
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
      const EmbeddedFile& file = kEmbeddedFiles[i];
      built.emplace(file.name,
                    WebAsset{.bytes = file.bytes, .contentType = ContentTypeOf(file.name)});
    }
    return built;
  }();
  return table;
}

}  // namespace

const WebAsset* FindWebAsset(std::string_view name) {
  const auto found = Table().find(name);
  return found == Table().end() ? nullptr : &found->second;
}

}  // namespace kv
