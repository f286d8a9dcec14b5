// The configuration reads of the protocol handlers: every request reads its pool's password and
// MAC list, and checks the password. Compared with a cold parse of the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigStore.h"
#include "core/PasswordHash.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPools = 20;
constexpr int kMacLines = 200;

std::string PoolId(int pool) { return "P" + std::to_string(100 + pool); }

// A program folder with a cfg.ini of 20 pools and 200 MAC lines; removed at exit.
class BenchHome {
 public:
  BenchHome() {
    folder_ = kv::MakeTempFolder("kv-config-bench");
    fs::create_directories(folder_ / "cfg");
    std::ofstream(folder_ / "cfg" / "cfg.ini", std::ios::binary) << Content();
    // Let the file age past the racy window, so that reads use the cached parse as in service.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  ~BenchHome() { fs::remove_all(folder_); }

  const fs::path& Folder() const { return folder_; }

 private:
  static std::string Content() {
    std::string text = "[ServerParameter]\r\nUdpPort=5000\r\nTCPPort=6000\r\nRefreshTime=60000\r\n";
    text += "\r\n[ServerIP]\r\nAddress=\r\n\r\n[ServerCaption]\r\n";
    for (int pool = 0; pool < kPools; ++pool) {
      text += PoolId(pool) + "=\xB3\xD8 " + std::to_string(pool) + "\r\n";  // GBK caption
    }
    text += "\r\n[ServerPassword]\r\n";
    for (int pool = 0; pool < kPools; ++pool) {
      const std::string password = "password" + std::to_string(pool);
      text += PoolId(pool) + "=" + (pool == 0 ? password : kv::HashPassword(password)) + "\r\n";
    }
    for (int pool = 0; pool < kPools; ++pool) {
      text += "\r\n[MAC-" + PoolId(pool) + "]\r\n";
      for (int i = 0; i < kMacLines / kPools; ++i) {
        text += "MAC_" + std::to_string(i + 1) + "=00-1A-2B-3C-" + std::to_string(10 + pool) + "-" +
                std::to_string(10 + i) + "\r\n";
      }
    }
    return text;
  }

  fs::path folder_;
};

const BenchHome& Home() {
  static const BenchHome home;
  return home;
}

void ReadAsAHandlerDoes(const kv::ConfigStore& store, std::vector<std::string>& macs) {
  std::string password = store.ReadServerPassword(PoolId(7));
  store.ReadMacList(PoolId(7), macs);
  benchmark::DoNotOptimize(password);
  benchmark::DoNotOptimize(macs);
}

void BM_HandlerReads(benchmark::State& state) {
  const kv::ConfigStore store(Home().Folder());
  std::vector<std::string> macs;
  for (auto _ : state) ReadAsAHandlerDoes(store, macs);
}
BENCHMARK(BM_HandlerReads);

// The same reads with a store made afresh each time: every read parses the file.
void BM_HandlerReadsColdParse(benchmark::State& state) {
  std::vector<std::string> macs;
  for (auto _ : state) {
    const kv::ConfigStore store(Home().Folder());
    ReadAsAHandlerDoes(store, macs);
  }
}
BENCHMARK(BM_HandlerReadsColdParse);

void BM_VerifyPasswordCached(benchmark::State& state) {
  const std::string stored = kv::HashPassword("password7");
  for (auto _ : state) benchmark::DoNotOptimize(kv::VerifyPassword(stored, "password7"));
}
BENCHMARK(BM_VerifyPasswordCached);

// A new wrong guess each time: the slow hash runs on every call.
void BM_VerifyPasswordUncached(benchmark::State& state) {
  const std::string stored = kv::HashPassword("password7");
  long guess = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv::VerifyPassword(stored, "guess" + std::to_string(++guess)));
  }
}
BENCHMARK(BM_VerifyPasswordUncached)->Unit(benchmark::kMicrosecond);

void BM_VerifyPasswordClearText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv::VerifyPassword("password0", "password0"));
}
BENCHMARK(BM_VerifyPasswordClearText);

}  // namespace

BENCHMARK_MAIN();
