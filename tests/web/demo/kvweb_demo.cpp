// kvweb-demo: the administration web page over a fake service, for the browser test and the
// screenshots. Serves on loopback only, prints the page's URL on a line of its own once it
// listens, and runs until SIGTERM or SIGINT.
//   kvweb-demo --home DIR [--password PW] [--port N]
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "FakeWebBackend.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

namespace {

using nlohmann::json;

json Product(const char* code, const char* name, int nodes, json connected, json requesting) {
  const auto inUse = static_cast<int>(connected.size());
  return {{"code", code},
          {"name", name},
          {"mode", "标准版"},
          {"nodes", nodes},
          {"inUse", inUse},
          {"over", std::max(0, inUse - nodes)},
          {"caption", name},
          {"connected", std::move(connected)},
          {"requesting", std::move(requesting)}};
}

json Pool(int index, const char* id, const char* caption, json products) {
  return {{"index", index}, {"id", id}, {"caption", caption}, {"products", std::move(products)}};
}

// The fake service's two pools and three more, so that the page shows what an office meets: a
// computer connected in one pool whose request is echoed in others, a request not renewed for
// longer than 20 s, a full product, a product over its node count, a pool being removed and the
// alerts that go with them.
json DemoStatus() {
  using kv::FakeWebBackend;
  json status = FakeWebBackend::InitialStatus();
  json& pools = status["pools"];
  const json pc3Request = FakeWebBackend::Station("PC-3", "127.0.0.4", "AA-BB-CC-DD-EE-03", 12, 1);
  const json designRequest =
      FakeWebBackend::Station("设计-01", "127.0.0.6", "AA-BB-CC-DD-EE-06", 40, 2);
  pools[0]["products"][0]["requesting"].push_back(designRequest);
  json& audit = pools[1]["products"][0];
  audit["connected"].push_back(
      FakeWebBackend::Station("审计-02", "127.0.0.9", "AA-BB-CC-DD-EE-09", 300, 3));
  audit["inUse"] = 2;
  audit["over"] = 1;
  pools.push_back(Pool(
      2, "P03", "设计院服务器",
      json::array({Product(
          "QD", "清单计价", 2,
          json::array(
              {FakeWebBackend::Station("设计-01", "127.0.0.6", "AA-BB-CC-DD-EE-06", 5400, 4),
               FakeWebBackend::Station("设计-02", "127.0.0.7", "AA-BB-CC-DD-EE-07", 1800, 6)}),
          json::array(
              {FakeWebBackend::Station("新人-PC", "127.0.0.8", "AA-BB-CC-DD-EE-08", 90, 45)}))})));
  json draining =
      Pool(3, "P04", "旧机房服务器",
           json::array({Product("QD", "清单计价", 3,
                                json::array({FakeWebBackend::Station(
                                    "旧机-01", "127.0.0.10", "AA-BB-CC-DD-EE-10", 86400, 9)}),
                                json::array())}));
  draining["draining"] = true;
  pools.push_back(std::move(draining));
  pools.push_back(Pool(4, "P05", "培训室服务器",
                       json::array({Product("QD", "清单计价", 10, json::array(),
                                            json::array({pc3Request, designRequest}))})));
  status["alerts"] = json::array({{{"alert", "full"},
                                   {"pool", "P03"},
                                   {"product", "QD"},
                                   {"since", "2026-12-13T09:40:00+08:00"}},
                                  {{"alert", "over"},
                                   {"pool", "P02"},
                                   {"product", "SA"},
                                   {"since", "2026-12-13T09:55:00+08:00"}}});
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path home;
  std::string password = "demo-password";
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--home")
      home = argv[i + 1];
    else if (arg == "--password")
      password = argv[i + 1];
    else if (arg == "--port")
      port = std::atoi(argv[i + 1]);
    else {
      std::cerr << "usage: kvweb-demo --home DIR [--password PW] [--port N]\n";
      return 2;
    }
  }
  if (home.empty()) {
    std::cerr << "usage: kvweb-demo --home DIR [--password PW] [--port N]\n";
    return 2;
  }
  if (!password.empty()) {
    if (const kv::Status status = kv::WriteWebPassword(home, password); !status) {
      std::cerr << "kvweb-demo: " << status.error() << '\n';
      return 1;
    }
  }
  kv::WebSettings settings;
  if (const kv::Status status = kv::LoadWebSettings(home, settings); !status) {
    std::cerr << "kvweb-demo: " << status.error() << '\n';
    return 1;
  }
  settings.address = "127.0.0.1";  // the demo never leaves the machine
  settings.port = port;
  // Blocked before any thread starts, so that every thread inherits the mask and sigwait below
  // receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  kv::FakeWebBackend backend;
  backend.SetStatus(DemoStatus());
  kv::WebServer server(settings, backend);
  if (const kv::Status status = server.Start(); !status) {
    std::cerr << "kvweb-demo: " << status.error() << '\n';
    return 1;
  }
  std::cout << server.State().url << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
