// kvweb-demo: the administration web page over a fake service, for the browser test and the
// screenshots. Serves on loopback only, prints the page's URL on a line of its own once it
// listens, and runs until SIGTERM or SIGINT.
//   kvweb-demo --home DIR [--password PW] [--port N]
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "FakeWebBackend.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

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
