// The small server that the protocol fuzz targets drive: the tests' in-process server with four
// pools in a temporary program folder with its cfg.ini, a real registry on a hand-moved clock,
// hooks that rebuild the page and convert every datagram as the service does, and three
// discarding connections from two hosts that convert every text to the link's bytes. One input is a
// run of steps divided by the byte 0xFF (never a byte of GBK text); the first byte of a step says
// what it does, the rest is its text:
//
//   bits 0-1  connection: 0 and 3 -> 127.0.0.10:50000, 1 -> 127.0.0.10:50001,
//             2 -> 127.0.0.11:50002 (a disconnect moves the port on by 3); a datagram comes
//             from the host of that connection, or for 3 from 127.0.0.12, a host of no connection
//   bits 2-4  0-2 a text on the primary channel, 3 a text on the other channel,
//             4 HandleHintRequest(text), 5 a refresh scan begins (bit 5: it ends),
//             6 the connection is lost (bit 5: its successor reuses the port),
//             7 the clock moves text[0] seconds (bit 5: then DropOrphanEntries)
//   bit 6     the text is given to the handler as it is (GBK), not converted from the wire form
//
// After every step the registry invariants are checked (orphans forbidden right after an orphan
// sweep; the bounds: claim counts, equal claims, codes held once, seats backed by claims) and
// both timers must run again; an offer never holds more entries than the inventory has products;
// a violation aborts with the list of what is broken.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConfigStore.h"
#include "core/TextCodec.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/Connection.h"
#include "model/PoolInventory.h"
#include "service/PageView.h"
#include "service/UdpDatagrams.h"
#include "support/DiscardingConnection.h"
#include "support/InProcessServer.h"
#include "support/PoolBuilder.h"
#include "support/ProgramHome.h"
#include "support/RecordingHooks.h"
#include "support/RegistryInvariants.h"

namespace kv::fuzz {

[[noreturn]] inline void Fail(std::string_view what, const std::vector<std::string>& details = {}) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
  for (const auto& line : details) std::fprintf(stderr, "  %s\n", line.c_str());
  std::abort();
}

// With KV_FUZZ_TRACE set in the environment, every step and its reply is printed (for reading a
// reproducer).
inline bool Tracing() {
  static const bool tracing = std::getenv("KV_FUZZ_TRACE") != nullptr;
  return tracing;
}

inline void Require(bool condition, std::string_view what) {
  if (!condition) Fail(what);
}

// The parts of an input between the bytes `separator`.
inline std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                                char separator = '\xFF') {
  std::vector<std::string_view> parts;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find(separator, start);
    parts.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Passwords in the clear: a hashed one would make every mutated password cost a slow hash.
inline std::vector<IniSection> WorldSettings() {
  return {{.name = "ServerParameter",
           .keys = {{"UdpPort", "5000"}, {"TCPPort", "6000"}, {"RefreshTime", "60000"}}},
          {.name = "ServerPassword", .keys = {{"P02", "pw"}}},
          {.name = "MAC-P03", .keys = {{"MAC_1", "AA-BB"}}}};
}

// The program folder of the protocol targets below TMPDIR, written once per process and removed
// at a normal exit.
inline const ConfigStore& WorldConfig() {
  static const ProgramHome home("kv-fuzz");
  static const bool written = (home.WriteSettings(WorldSettings()), true);
  (void)written;
  return home.Config();
}

enum class Channel { Tcp, Udp };

class FuzzWorld : public InProcessServer {
 public:
  FuzzWorld() : InProcessServer(WorldConfig(), RecordingHooks::Keep::kCounts) {
    // The page of the first pool is rebuilt on every reload, as the service does for the window.
    hooks.onPageLoad = [this] { pageProducts += BuildPoolView(pools, 0).products.size(); };
    hooks.onDatagram = [this](std::string_view gbkText) {
      datagramBytes += GbkToUtf8(gbkText).size();
    };
    AddPool(pools, "P01", {"QD", "QS"}, "5");
    AddPool(pools, "P02", {"SA", "QD"}, "5");   // password "pw"
    AddPool(pools, "P03 ", {"QS", "GJ"}, "5");  // stored with a blank; admits the MAC "AA-BB" only
    AddPool(pools, "p01", {"QD"}, "5");         // differs from P01 in letter case only
    registry.SetChangeSignal([this] { hooks.ReloadPage(); });
    for (std::size_t i = 0; i < connections.size(); ++i) {
      connections[i] = std::make_shared<DiscardingConnection>(
          PeerId{.addr = i < 2 ? "127.0.0.10" : "127.0.0.11", .port = 50000 + static_cast<int>(i)},
          DiscardingConnection::Bytes::kOnTheLink);
    }
  }

  // Some registry state for the targets that do not build their own: host .10 asks for every
  // product and connects for QD of P01 and QS of "P03 " over two connections; host .11 waits
  // for QD.
  void Populate() {
    const auto request = [](std::string_view computer, std::string_view mac,
                            std::initializer_list<std::string_view> codes) {
      return wire::RequestCommand(
          wire::RequestText(wire::kConnectKeyword, computer, mac, wire::JoinFields(codes)));
    };
    Require(Tcp(0, request("PC-1", "AA-BB", {"QD", "QS", "SA", "GJ"})) == wire::kRequestAccepted,
            "populate: request of .10");
    Require(Tcp(0, wire::ConnectCommand("QD", "P01", "AA-BB", "")).starts_with("0\001"),
            "populate: connect");
    Require(Tcp(1, wire::ConnectCommand("QS", "P03", "AA-BB", "")).starts_with("0\001"),
            "populate: connect");
    Require(Tcp(2, request("PC-2", "CC-DD", {"QD"})) == wire::kRequestAccepted,
            "populate: request of .11");
    Check(Orphans::Forbidden, "populate");
  }

  // A TCP command as the listener hands it over; the reply goes back on the connection.
  std::string Tcp(std::size_t index, std::string_view text) {
    const auto& connection = connections[index % connections.size()];
    std::string reply = InProcessServer::Tcp(connection, text);
    RequireBoundedReply(reply);
    if (!reply.empty()) connection->Write(reply);
    Trace("tcp " + connection->Peer().Key(), text, reply);
    return reply;
  }

  // A datagram from the host of connection `index`, or from a third host for index 3.
  void Udp(std::size_t index, std::string_view text) {
    const std::string sender = index == 3 ? "127.0.0.12" : connections[index]->Peer().addr;
    const auto reply = InProcessServer::Udp(text, sender, 40000 + static_cast<int>(index));
    if (reply) RequireBoundedReply(*reply);
    if (reply) hooks.SendDatagram(sender, 40000, *reply);
    Trace("udp " + sender, text, reply.value_or("(none)"));
  }

  void Step(std::string_view step, Channel primary) {
    if (step.empty()) return;
    const auto control = static_cast<unsigned char>(step.front());
    const std::string_view text = step.substr(1);
    if (Tracing()) std::fprintf(stderr, "step %s\n", Hex(step).c_str());
    const std::size_t index = control & 3u;
    const bool flag = (control & 0x20u) != 0;
    const bool raw = (control & 0x40u) != 0;
    Orphans orphans = Orphans::Allowed;
    switch ((control >> 2) & 7u) {
      case 3:
        Text(primary == Channel::Tcp ? Channel::Udp : Channel::Tcp, index, text, raw);
        break;
      case 4:
        HandleHintRequest(ctx, text);
        break;
      case 5:
        if (flag) {
          registry.EndRefreshScan(refreshList);
          registry.DropOrphanEntries();
        } else {
          registry.BeginRefreshScan(refreshList);
        }
        orphans = Orphans::Forbidden;
        break;
      case 6:
        Disconnect(index % connections.size(), flag);
        break;
      case 7:
        clock.Advance(
            std::chrono::seconds(text.empty() ? 21 : static_cast<unsigned char>(text[0])));
        if (flag) registry.DropOrphanEntries();
        orphans = flag ? Orphans::Forbidden : Orphans::Allowed;
        break;
      default:
        Text(primary, index, text, raw);
        break;
    }
    Check(orphans, step);
  }

  void Check(Orphans orphans, std::string_view step) {
    const auto violations = CheckRegistryInvariants(pools, registry, orphans);
    if (!violations.empty()) Fail("registry invariants after step " + Hex(step), violations);
  }

  // Repeated codes are answered once: an offer holds at most one entry per product of the
  // inventory, whatever the request repeats. (No text of this world holds a "{" besides the
  // entries': the codes echoed are those of its products.)
  void RequireBoundedReply(std::string_view reply) const {
    std::size_t products = 0;
    for (const auto& pool : pools.PoolList) products += pool.object->ProductList.Count();
    const std::size_t entries =
        static_cast<std::size_t>(std::count(reply.begin(), reply.end(), '{'));
    if (reply.starts_with("R[") || reply.starts_with("[")) {
      Require(entries <= products, "an offer holds more entries than the inventory has products");
    }
  }

  static void Trace(const std::string& where, std::string_view text, std::string_view reply) {
    if (!Tracing()) return;
    std::fprintf(stderr, "%s: %s -> %s\n", where.c_str(), Hex(text).c_str(), Hex(reply).c_str());
  }

  static std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes.substr(0, 200)) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x20 && b < 0x7f && b != '\\') {
        out += c;
      } else {
        out += {'\\', 'x', kDigits[b >> 4], kDigits[b & 15]};
      }
    }
    return out;
  }

  std::array<std::shared_ptr<DiscardingConnection>, 3> connections;
  RefreshList refreshList;
  std::size_t datagramBytes = 0;  // of the datagrams in UTF-8
  std::size_t pageProducts = 0;   // of the pages built

 private:
  void Text(Channel channel, std::size_t index, std::string_view text, bool raw) {
    if (channel == Channel::Tcp) {
      Tcp(index, raw ? std::string(text) : TcpBytesToGbk(text));
    } else {
      Udp(index, raw ? std::string(text) : Utf8ToGbk(text));
    }
  }

  // The listener reports the loss; a later connection of the host comes from a new port, or
  // from the same one when `reusePort`, which an old refresh entry must not mistake for its own.
  void Disconnect(std::size_t index, bool reusePort) {
    const PeerId peer = connections[index]->Peer();
    registry.ConnectionLost(peer);
    connections[index] = std::make_shared<DiscardingConnection>(
        PeerId{.addr = peer.addr, .port = reusePort ? peer.port : peer.port + 3},
        DiscardingConnection::Bytes::kOnTheLink);
  }
};

}  // namespace kv::fuzz
