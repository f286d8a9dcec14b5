// The service's part as the protocol handlers see it, for tests, benchmarks and fuzz targets:
// page reloads and datagrams are counted, and for tests also kept in order. Nothing is built or
// sent unless a caller adds it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/ServiceHooks.h"

namespace kv {

class RecordingHooks final : public ServiceHooks {
 public:
  // kEverything for tests that read what was called; kCounts for benchmarks and fuzz targets,
  // whose long runs must not grow.
  enum class Keep { kEverything, kCounts };

  struct Datagram {
    std::string ip;
    int port = 0;
    std::string text;
    bool operator==(const Datagram&) const = default;
  };

  // A request turned away (texts GBK, as the handlers pass them).
  struct TurnedAway {
    std::string pool;
    std::string code;
    std::string computer;
    std::string ip;
    std::string mac;
    bool operator==(const TurnedAway&) const = default;
  };

  explicit RecordingHooks(Keep keep = Keep::kEverything) : keep_(keep) {}

  void ReloadPage() override {
    ++pageLoads;
    if (keep_ == Keep::kEverything) calls.push_back("LoadCurPageInfo");
    if (onPageLoad) onPageLoad();
  }
  void SendDatagram(const std::string& ip, int port, std::string_view gbkText) override {
    ++datagramsSent;
    if (keep_ == Keep::kEverything) datagrams.push_back({ip, port, std::string(gbkText)});
    if (onDatagram) onDatagram(gbkText);
  }

  void RequestTurnedAway(std::string_view poolId, std::string_view code, std::string_view computer,
                         std::string_view ip, std::string_view mac) override {
    ++turnedAwayCount;
    if (keep_ == Keep::kEverything) {
      turnedAway.push_back({std::string(poolId), std::string(code), std::string(computer),
                            std::string(ip), std::string(mac)});
    }
  }

  void ConnectRefused(RefusalReason why, std::string_view, std::string_view, std::string_view,
                      std::string_view) override {
    if (keep_ == Keep::kEverything) refusals.emplace_back(RefusalReasonName(why));
  }

  int PageLoads() const { return pageLoads; }
  void Reset() {
    calls.clear();
    datagrams.clear();
    turnedAway.clear();
    turnedAwayCount = 0;
    refusals.clear();
    pageLoads = 0;
    datagramsSent = 0;
  }

  std::vector<std::string> calls;      // kEverything only
  std::vector<Datagram> datagrams;     // kEverything only
  std::vector<TurnedAway> turnedAway;  // kEverything only
  long turnedAwayCount = 0;
  std::vector<std::string> refusals;  // the refusals' reason names; kEverything only
  int pageLoads = 0;
  long datagramsSent = 0;
  // What a test or fuzz target adds to a reload or a datagram (a fuzz target builds the page and
  // converts the text, as the service does).
  std::function<void()> onPageLoad;
  std::function<void(std::string_view gbkText)> onDatagram;

 private:
  Keep keep_;
};

}  // namespace kv
