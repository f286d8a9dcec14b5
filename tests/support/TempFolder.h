// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Creation failing (mkdtemp) throws, so a test never runs in a folder it does not
// own.
#pragma once

#include <filesystem>
#include <string_view>

namespace kv {

// Makes a fresh folder `base`/`prefix`-XXXXXX (base: the system's temporary folder) and returns
// it; throws when it cannot. For callers that remove the folder themselves.
std::filesystem::path MakeTempFolder(std::string_view prefix,
                                     const std::filesystem::path& base = {});

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "kvtest", const std::filesystem::path& base = {});
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes `bytes` to Path()/relative, creating its folders.
  std::filesystem::path Write(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kv
