// The service time of the worst single messages a workstation (or a forger) can send, against a
// full inventory (100 pools of 10 products) with 1,000 registered hosts: each host waits for SA
// in every pool and holds QD in one. One iteration handles one message; the state an attacker's
// message changes is rebuilt outside the timing. The goal is at most 2 ms for any one message.
// The steps of the fuzz corpus of both protocol targets are run as well, one file per entry.
//
//   build/bin/worst_message_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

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
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "service/MessageParser.h"
#include "service/ServerContext.h"
#include "service/TcpCommands.h"
#include "service/UdpDatagrams.h"
#include "support/DiscardingConnection.h"
#include "support/InProcessServer.h"
#include "support/ManualClock.h"
#include "support/PoolBuilder.h"
#include "support/ProgramHome.h"

namespace {

constexpr int kPools = 100;
constexpr int kHosts = 1000;
const char* const kCodes[] = {"QD", "QS", "SA", "SB", "SH", "GJ", "TJ", "ZS", "AZ", "GC"};
const std::string kAttacker = "10.9.9.9";
const std::string kMac = "AA-BB-CC-DD-EE-FF";

std::string PoolId(int i) { return "P" + std::to_string(100 + i); }
std::string HostIp(int i) {
  return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
}

// The "R" command of a workstation of this office.
std::string Request(std::string_view keyword, std::string_view codes,
                    std::string_view excluded = {}) {
  return kv::wire::RequestText(keyword, "PC", kMac, codes, excluded);
}

struct Office : kv::InProcessServer {
  Office() : InProcessServer("kv-worst", kv::RecordingHooks::Keep::kCounts) {
    // One pool with a hashed password, one with a MAC allow-list.
    Home().WriteSettings(
        {{.name = "ServerPassword", .keys = {{PoolId(0), kv::HashPassword("secret")}}},
         {.name = "MAC-" + PoolId(1), .keys = {{"MAC_1", kMac}}}});
    const std::vector<std::string> codes(std::begin(kCodes), std::end(kCodes));
    for (int p = 0; p < kPools; ++p) kv::AddPool(pools, PoolId(p), codes, "50");
    for (int i = 0; i < kHosts; ++i) {
      auto connection = std::make_shared<kv::DiscardingConnection>(kv::PeerId{HostIp(i), 40000});
      Tcp(connection, kv::wire::RequestCommand(Request(kv::wire::kConnectKeyword, "QD\001SA")));
      Tcp(connection, kv::wire::ConnectCommand("QD", PoolId(2 + i % (kPools - 2)), kMac, ""));
      connections.push_back(std::move(connection));
      clock.Advance(std::chrono::seconds(10));  // each host has its budget
    }
  }

  std::vector<std::shared_ptr<kv::Connection>> connections;
};

Office& TheOffice() {
  static Office office;
  return office;
}

// Every code of the inventory, each once, \001 between.
std::string AllCodes() { return kv::wire::JoinFields(kCodes); }
// Every pair of the inventory as claim groups, then `more` groups naming pools that do not exist.
std::string AllGroups(int more) {
  std::string groups;
  for (int p = 0; p < kPools; ++p) {
    for (const char* code : kCodes) groups += kv::wire::ClaimGroup(code, PoolId(p));
  }
  for (int i = 0; i < more; ++i)
    groups += kv::wire::ClaimGroup("QD", "X" + std::to_string(i % 100));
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
  office.registry.ConnectionLost(connection->Peer());
  office.registry.ReleaseClaims(kAttacker, kv::ParseClaimGroups(AllGroups(0)), 0, nullptr);
  office.clock.Advance(std::chrono::seconds(30));  // budgets full again
  office.Tcp(connection, kv::wire::RequestCommand(Request(kv::wire::kConnectKeyword, AllCodes())));
  office.Tcp(connection, kv::wire::ConnectCommand("QD", PoolId(2), kMac, ""));
}

enum class Channel { kTcp, kUdp };

void RunMessage(benchmark::State& state, Channel channel, const std::string& text) {
  Office& office = TheOffice();
  const auto attacker = std::make_shared<kv::DiscardingConnection>(kv::PeerId{kAttacker, 41000});
  std::size_t replyBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetAttacker(office, attacker);
    state.ResumeTiming();
    if (channel == Channel::kTcp) {
      replyBytes = office.Tcp(attacker, text).size();
    } else {
      replyBytes = kv::HandleUdpDatagram(office.ctx, text, kAttacker, 41000).value_or("").size();
    }
  }
  state.counters["request_bytes"] = static_cast<double>(text.size());
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
  state.counters["claims"] =
      office.registry.WorkstationList.Find(kAttacker)
          ? office.registry.WorkstationList.Find(kAttacker)->ClaimList.Count()
          : 0;
}

void RegisterMessages() {
  namespace wire = kv::wire;
  const struct {
    const char* name;
    Channel channel;
    std::string text;
  } messages[] = {
      {"udp_discovery_63k_repeated_code", Channel::kUdp,
       Request(wire::kDiscoveryKeyword, ManyCodes(63000, true))},
      {"udp_discovery_63k_distinct_codes", Channel::kUdp,
       Request(wire::kTestKeyword, ManyCodes(63000, false))},
      {"udp_discovery_all_codes_60k_excluded", Channel::kUdp,
       Request(wire::kDiscoveryKeyword, AllCodes(), std::string(60000, 'x'))},
      {"tcp_connects_63k_repeated_codes", Channel::kTcp,
       wire::RequestCommand(Request(wire::kConnectKeyword, ManyCodes(63000, true)))},
      {"tcp_connects_all_codes", Channel::kTcp,
       wire::RequestCommand(Request(wire::kConnectKeyword, AllCodes()))},
      {"udp_exit_every_pair_and_6000_groups", Channel::kUdp, wire::ExitText(AllGroups(6000))},
      {"tcp_exit_every_pair_and_6000_groups", Channel::kTcp, "C" + wire::ExitText(AllGroups(6000))},
      {"udp_exit_6000_equal_groups", Channel::kUdp,
       [] {
         std::string groups;
         for (int i = 0; i < 6000; ++i) groups += wire::ClaimGroup("QD", PoolId(2));
         return wire::ExitText(groups);
       }()},
      {"tcp_wrong_password", Channel::kTcp, wire::PasswordCommand(PoolId(0), "guess")},
      {"tcp_connect_again", Channel::kTcp, wire::ConnectCommand("QD", PoolId(2), kMac, "")},
      {"tcp_release", Channel::kTcp, wire::ReleaseCommand(PoolId(2), "QD")},
      {"udp_client_refresh", Channel::kUdp, std::string(wire::kRefreshDatagram)},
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
  const auto attacker = std::make_shared<kv::DiscardingConnection>(kv::PeerId{kAttacker, 41000});
  for (auto _ : state) {
    state.PauseTiming();
    ResetAttacker(office, attacker);
    state.ResumeTiming();
    for (const auto& step : steps) {
      office.Tcp(attacker, kv::TcpBytesToGbk(step));
      kv::HandleUdpDatagram(office.ctx, kv::Utf8ToGbk(step), kAttacker, 41000);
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
