// The page's files (HTML, CSS, JavaScript from src/web/assets), compiled into the program by
// EmbedAssets.cmake: the server reads nothing from disk and downloads nothing at run time.
#pragma once

#include <cstddef>
#include <string_view>

namespace kv {

struct EmbeddedFile {
  std::string_view name;  // file name, e.g. "app.js"
  std::string_view bytes;
};

// Defined in the generated WebAssets.cpp.
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

struct WebAsset {
  std::string_view bytes;
  std::string_view contentType;
};

// The file of that name, or nothing.
const WebAsset* FindWebAsset(std::string_view name);

}  // namespace kv
