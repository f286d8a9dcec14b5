// The service time of the worst single messages a workstation (or a forger) can send, against a
// full inventory (100 pools of 10 products) with 1,000 registered hosts: each host waits for SA
// in every pool and holds QD in one. One iteration handles one message; the state an attacker's
// message changes is rebuilt outside the timing. The goal is at most 2 ms for any one message.
// The steps of the fuzz corpus of both protocol targets are run as well, one file per entry.
//
//   build/bin/worst_message_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>
#include <stdlib.h>  // mkdtemp

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/ConfigStore.h"
#include "core/PasswordHash.h"
#include "core/TextCodec.h"
#include "model/ClientRegistry.h"
#include "model/LockInventory.h"
#include "net/ServerContext.h"
#include "net/ServiceHooks.h"
#include "net/TcpCommands.h"
#include "net/UdpDatagrams.h"
#include "support/ManualClock.h"

namespace {

constexpr int kPools = 100;
constexpr int kHosts = 1000;
const char* const kCodes[] = {"QD", "QS", "SA", "SB", "SH", "GJ", "TJ", "ZS", "AZ", "GC"};
const std::string kAttacker = "10.9.9.9";
const std::string kMac = "AA-BB-CC-DD-EE-FF";

class QuietHooks final : public kv::ServiceHooks {
 public:
  void LoadCurPageInfo() override {}
  void StopRefreshTimer() override {}
  void StartRefreshTimer() override {}
  void StopTimer1() override {}
  void StartTimer1() override {}
  void SendDatagram(const std::string&, int, std::string_view text) override {
    benchmark::DoNotOptimize(text.data());
  }
};

class DiscardingConnection final : public kv::Connection {
 public:
  explicit DiscardingConnection(kv::PeerId peer) : peer_(std::move(peer)) {}
  const kv::PeerId& Peer() const override { return peer_; }
  void Write(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }

 private:
  kv::PeerId peer_;
};

std::string PoolId(int i) { return "P" + std::to_string(100 + i); }
std::string HostIp(int i) {
  return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
}

std::filesystem::path MakeHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kv-worst-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  std::filesystem::create_directories(std::filesystem::path(pattern) / "cfg");
  // One pool with a hashed password, one with a MAC allow-list.
  std::ofstream(std::filesystem::path(pattern) / "cfg" / "cfg.ini")
      << "[ServerPassword]\r\n"
      << PoolId(0) << "=" << kv::HashPassword("secret") << "\r\n[MAC-" << PoolId(1)
      << "]\r\nMAC_1=" << kMac << "\r\n";
  return pattern;
}

struct Office {
  Office() : home(MakeHome()), config(home), registry(pools, clock) {
    for (int p = 0; p < kPools; ++p) {
      auto pool = std::make_unique<kv::TLockInfo>();
      pool->LockId = PoolId(p);
      pool->Caption = "Pool " + pool->LockId;
      for (const char* code : kCodes) {
        auto product = std::make_unique<kv::TProduce>();
        product->ProceduceId = code;
        product->ProceduceName = std::string("Name ") + code;
        product->NetNodes = "50";
        product->ProduceInfo = std::string("{") + code + "\001" + pool->LockId + "\001SN\001info}";
        pool->ProductList.Append(code, std::move(product));
      }
      std::string id = pool->LockId;
      pools.LockInfoList.Append(std::move(id), std::move(pool));
    }
    ctx.budgets.UseClock(clock);
    for (int i = 0; i < kHosts; ++i) {
      auto connection = std::make_shared<DiscardingConnection>(kv::PeerId{HostIp(i), 40000});
      Tcp(connection, "RConnectS\001PC\001" + kMac + "\001QD\001SA\002#");
      Tcp(connection, "0QD\001" + PoolId(2 + i % (kPools - 2)) + "\001" + kMac + "\001\001");
      connections.push_back(std::move(connection));
      clock.Advance(std::chrono::seconds(10));  // each host has its budget
    }
  }
  ~Office() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }

  std::string Tcp(const std::shared_ptr<kv::Connection>& connection, std::string_view text) {
    return kv::RtcTcpServerDataReceived(ctx, connection, text);
  }

  std::filesystem::path home;
  kv::ConfigStore config;
  kv::ManualClock clock;
  kv::LockInventory pools;
  kv::ClientRegistry registry;
  QuietHooks hooks;
  kv::ServerContext ctx{pools, registry, config, hooks, "KVHOST", 6000, 5000};
  std::vector<std::shared_ptr<kv::Connection>> connections;
};

Office& TheOffice() {
  static Office office;
  return office;
}

// Every code of the inventory, each once, \001 between.
std::string AllCodes() {
  std::string codes;
  for (const char* code : kCodes) codes += std::string(code) + "\001";
  codes.pop_back();
  return codes;
}
// Every pair of the inventory as claim groups, then `more` groups naming pools that do not exist.
std::string AllGroups(int more) {
  std::string groups;
  for (int p = 0; p < kPools; ++p) {
    for (const char* code : kCodes) groups += std::string("{") + code + "\001" + PoolId(p) + "}";
  }
  for (int i = 0; i < more; ++i) groups += "{QD\001X" + std::to_string(i % 100) + "}";
  return groups;
}
// About `bytes` of codes: `repeat` repeats one code; otherwise every two-letter code once.
std::string ManyCodes(std::size_t bytes, bool repeat) {
  std::string codes;
  for (int i = 0; codes.size() < bytes; ++i) {
    if (repeat) {
      codes += "QD\001";
    } else {
      codes += static_cast<char>('A' + i / 26 % 26);
      codes += static_cast<char>('A' + i % 26);
      codes += static_cast<char>('0' + i / 676 % 10);
      codes += '\001';
    }
  }
  return codes + "QD";
}

// What the attacker holds before each message: asked for everything, holds QD of one pool.
void ResetAttacker(Office& office, const std::shared_ptr<kv::Connection>& connection) {
  office.registry.ClientExceptionDisConnection(connection->Peer());
  office.registry.DelClientInfo(kAttacker, AllGroups(0), 0, nullptr);
  office.clock.Advance(std::chrono::seconds(30));  // budgets full again
  office.Tcp(connection, "RConnectS\001PC\001" + kMac + "\001" + AllCodes() + "\002#");
  office.Tcp(connection, "0QD\001" + PoolId(2) + "\001" + kMac + "\001\001");
}

enum class Channel { kTcp, kUdp };

void RunMessage(benchmark::State& state, Channel channel, const std::string& text) {
  Office& office = TheOffice();
  const auto attacker = std::make_shared<DiscardingConnection>(kv::PeerId{kAttacker, 41000});
  std::size_t replyBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetAttacker(office, attacker);
    state.ResumeTiming();
    if (channel == Channel::kTcp) {
      replyBytes = office.Tcp(attacker, text).size();
    } else {
      replyBytes = kv::UDPServerUDPRead(office.ctx, text, kAttacker, 41000).value_or("").size();
    }
  }
  state.counters["request_bytes"] = static_cast<double>(text.size());
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
  state.counters["claims"] =
      office.registry.ClientInfoList.Find(kAttacker)
          ? office.registry.ClientInfoList.Find(kAttacker)->ServerList.Count()
          : 0;
}

void RegisterMessages() {
  const std::string header = "\001PC\001" + kMac + "\001";
  const struct {
    const char* name;
    Channel channel;
    std::string text;
  } messages[] = {
      {"udp_discovery_63k_repeated_code", Channel::kUdp,
       "QXKVSERVER" + header + ManyCodes(63000, true) + "\002"},
      {"udp_discovery_63k_distinct_codes", Channel::kUdp,
       "CLIENTTEST" + header + ManyCodes(63000, false) + "\002"},
      {"udp_discovery_all_codes_60k_excluded", Channel::kUdp,
       "QXKVSERVER" + header + AllCodes() + "\002" + std::string(60000, 'x')},
      {"tcp_connects_63k_repeated_codes", Channel::kTcp,
       "RConnectS" + header + ManyCodes(63000, true) + "\002#"},
      {"tcp_connects_all_codes", Channel::kTcp, "RConnectS" + header + AllCodes() + "\002#"},
      {"udp_exit_every_pair_and_6000_groups", Channel::kUdp, "CEXIT\001" + AllGroups(6000)},
      {"tcp_exit_every_pair_and_6000_groups", Channel::kTcp, "CCEXIT\001" + AllGroups(6000)},
      {"udp_exit_6000_equal_groups", Channel::kUdp,
       [] {
         std::string text = "CEXIT\001";
         for (int i = 0; i < 6000; ++i) text += "{QD\001" + PoolId(2) + "}";
         return text;
       }()},
      {"tcp_wrong_password", Channel::kTcp, "5" + PoolId(0) + "\001guess"},
      {"tcp_connect_again", Channel::kTcp, "0QD\001" + PoolId(2) + "\001" + kMac + "\001\001"},
      {"tcp_release", Channel::kTcp, "2" + PoolId(2) + "\001QD"},
      {"udp_client_refresh", Channel::kUdp, "CLIENTREFRESH"},
  };
  for (const auto& message : messages) {
    benchmark::RegisterBenchmark(message.name, RunMessage, message.channel, message.text)
        ->Unit(benchmark::kMicrosecond);
  }
}

// Each step of a corpus file (0xFF between steps, a control byte first) as a TCP command and
// as a datagram from the attacker.
void RunCorpusFile(benchmark::State& state, const std::vector<std::string>& steps) {
  Office& office = TheOffice();
  const auto attacker = std::make_shared<DiscardingConnection>(kv::PeerId{kAttacker, 41000});
  for (auto _ : state) {
    state.PauseTiming();
    ResetAttacker(office, attacker);
    state.ResumeTiming();
    for (const auto& step : steps) {
      office.Tcp(attacker, kv::TcpBytesToGbk(step));
      kv::UDPServerUDPRead(office.ctx, kv::Utf8ToGbk(step), kAttacker, 41000);
    }
  }
  state.counters["steps"] = static_cast<double>(steps.size());
}

void RegisterCorpus() {
  const std::filesystem::path corpus = std::filesystem::path(KV_SOURCE_DIR) / "fuzz" / "corpus";
  for (const char* target : {"tcp_commands", "udp_datagrams"}) {
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(corpus / target, error)) {
      std::ifstream in(file.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      std::vector<std::string> steps;
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = bytes.find('\xFF', start);
        const std::string step = bytes.substr(start, end == std::string::npos ? end : end - start);
        if (step.size() > 1) steps.push_back(step.substr(1));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      const std::string name =
          std::string("corpus/") + target + "/" + file.path().filename().string();
      benchmark::RegisterBenchmark(name.c_str(), RunCorpusFile, steps)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMessages();
  RegisterCorpus();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
