// A program folder of its own for pool-loading tests, with its configuration store; removed
// with the object.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ConfigStore.h"
#include "core/TextCodec.h"

namespace kv::test {

class PoolTestHome {
 public:
  PoolTestHome() : path_(MakeFolder()), config_(path_) {}
  ~PoolTestHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PoolTestHome(const PoolTestHome&) = delete;
  PoolTestHome& operator=(const PoolTestHome&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  const ConfigStore& Config() const { return config_; }
  // Writes cfg/cfg.ini from UTF-8 text, stored in GBK as the server keeps it.
  void WriteConfig(const std::string& utf8) const {
    std::filesystem::create_directories(path_ / "cfg");
    std::ofstream(path_ / "cfg" / "cfg.ini", std::ios::binary | std::ios::trunc) << Utf8ToGbk(utf8);
  }

 private:
  static std::filesystem::path MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-pools-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
  }

  std::filesystem::path path_;
  ConfigStore config_;
};

}  // namespace kv::test
