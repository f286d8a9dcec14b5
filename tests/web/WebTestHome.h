// A program folder of its own under the temporary folder, removed at the end of the test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kv {

class WebTestHome {
 public:
  // The name joins the process id and a counter shared by all instances, e.g. kvweb-test-4321-0
  // then kvweb-test-4321-1, so homes in one process never collide; a leftover folder of that name
  // is removed first.
  WebTestHome() {
    path_ = std::filesystem::temp_directory_path() /
            ("kvweb-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "cfg");
  }
  ~WebTestHome() { std::filesystem::remove_all(path_); }
  WebTestHome(const WebTestHome&) = delete;
  WebTestHome& operator=(const WebTestHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path ConfigFile() const { return path_ / "cfg" / "cfg.ini"; }

  // Replaces the whole config file; ReadConfig gives an empty string when it is missing.
  void WriteConfig(const std::string& bytes) const {
    std::ofstream(ConfigFile(), std::ios::binary) << bytes;
  }
  std::string ReadConfig() const {
    std::ifstream in(ConfigFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace kv
