// kvserverd: the KVServer service without a window. Reads HOME/cfg/cfg.ini, loads the pools,
// opens the UDP and TCP listeners and the control socket, and serves until SIGTERM or SIGINT;
// SIGHUP reads cfg.ini and the pool file again, keeping every seat. --check-config reads both
// files as the start does and ends.
//   exit 0: ended by a signal, or the files checked are good; 1: no settings file, settings that
//   cannot be read or hold a port that is no port, bad pools, or a listener that could not be
//   set up; 2: usage error.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "admin/WebAdmin.h"
#include "core/ProgramFolder.h"
#include "core/SettingsSections.h"
#include "core/Version.h"
#include "service/ServiceHost.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

void PrintUsage(std::ostream& out) {
  out << "usage: kvserverd [--home DIR] [--pools FILE] [--check-config]\n"
         "  --home DIR    program folder: settings in DIR/cfg/cfg.ini, control socket\n"
         "                DIR/cfg/kvserver.sock (default: the folder of this program when it\n"
         "                holds cfg/, else /var/lib/kvserver for the installed program)\n"
         "  --pools FILE  the pool file (default: DIR/cfg/pools.json)\n"
         "  --check-config\n"
         "                read the settings file and the pool file as a start would, say\n"
         "                what is wrong, and exit (0: good, 1: not); binds nothing\n"
         "  SIGHUP (or kvserverctl reload) reads both files again without dropping a seat\n"
         "  --version     print the version and exit\n"
         "  --first-command-timeout-ms MS\n"
         "                for tests only: close a connection that sends nothing within MS\n"
         "                milliseconds of connecting (default 60000)\n"
         "  --scan-tick-ms MS\n"
         "                for tests only: the pause between the ticks of a refresh scan\n"
         "                (default 10000)\n";
}

// A whole positive number of milliseconds, or nothing.
std::optional<std::chrono::milliseconds> Milliseconds(const char* text) {
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

struct Arguments {
  kv::ServiceOptions options;
  bool checkOnly = false;  // --check-config
};

// The arguments, or nothing with `problem` saying what is wrong with them.
std::optional<Arguments> ParseArguments(int argc, char** argv, std::string& problem) {
  Arguments arguments;
  kv::ServiceOptions& options = arguments.options;
  std::optional<fs::path> home;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check-config") {
      arguments.checkOnly = true;
      continue;
    }
    const bool known = arg == "--home" || arg == "--pools" || arg == "--scan-tick-ms" ||
                       arg == "--first-command-timeout-ms";
    if (!known) {
      problem = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      problem = arg + " needs a value";
      return std::nullopt;
    }
    const char* value = argv[++i];
    if ((arg == "--home" && home) || (arg == "--pools" && options.poolFile)) {
      problem = arg + " is given twice";
      return std::nullopt;
    }
    if (arg == "--home") {
      home = value;
    } else if (arg == "--pools") {
      options.poolFile = value;
    } else {
      const auto ms = Milliseconds(value);
      if (!ms) {
        problem = arg + " needs a whole number of milliseconds above 0, not '" + value + "'";
        return std::nullopt;
      }
      (arg == "--scan-tick-ms" ? options.scanTick : options.firstCommandTimeout) = *ms;
    }
  }
  options.home = home.value_or(kv::DefaultHome());
  return arguments;
}

// Messages for the administrator (listener errors) go to standard error; no pages are built.
class StderrObserver final : public kv::ServiceObserver {
 public:
  void PageChanged(std::shared_ptr<const kv::PoolView>) override {}
  void ListenStateChanged(bool) override {}
  void Notify(const std::string& messageUtf8) override {
    std::cerr << "kvserverd: " << messageUtf8 << std::endl;
  }
  void ScanEnded() override {}
  void ReselectCurrentPool() override {}
  bool WantsPages() const override { return false; }
};

// Settings that cannot be read, or that hold a port that is no port, are never served.
void ExplainLoadFailure(const kv::Status& failure) {
  switch (failure.code()) {
    case kv::ErrorCode::kSettingsUnreadable:
      std::cerr << "kvserverd: the settings file cannot be read: " << failure.error()
                << "; not starting on settings it cannot read\n";
      break;
    case kv::ErrorCode::kBadSetting:
      std::cerr << "kvserverd: settings error: " << failure.error() << "\n";
      break;
    default:
      std::cerr << "kvserverd: " << failure.error() << "\n";
  }
}

// A mistyped --home would otherwise serve on ports that no workstation looks for.
void ExplainMissingSettings(const fs::path& home) {
  const fs::path cfg = kv::SettingsFilePath(home);
  std::cerr << "kvserverd: no settings file at " << cfg.string()
            << "; is --home the folder that holds cfg/cfg.ini? To create one, copy the example"
               " from the source tree and set its ports and address:\n"
            << "  mkdir -p " << kv::SettingsFolder(home).string() << " && cp examples/cfg/cfg.ini "
            << cfg.string() << "\n";
}

// The plain explanation that follows the message of a listener that could not be opened.
void ExplainOpenFailure(const kv::ServiceHost& host, const fs::path& home,
                        const kv::Status& failure) {
  const kv::ServerSettings& settings = host.Settings();
  const std::string cfg = kv::SettingsFilePath(home).string();
  if (failure.code() == kv::ErrorCode::kUdpPortDenied ||
      failure.code() == kv::ErrorCode::kTcpPortDenied) {
    const bool udp = failure.code() == kv::ErrorCode::kUdpPortDenied;
    std::cerr << "kvserverd: " << (udp ? "UDP" : "TCP") << " port "
              << (udp ? settings.AppUdpPort & 0xFFFF : settings.AppTcpPort)
              << ": permission denied (EACCES): ports below 1024 need the privilege to bind them"
                 " (CAP_NET_BIND_SERVICE); choose a port from 1024 up in "
              << (udp ? kv::ServerParameterSection::kUdpPort : kv::ServerParameterSection::kTcpPort)
              << " in " << cfg << "\n";
  } else if (failure.code() == kv::ErrorCode::kUdpPortInUse) {
    std::cerr << "kvserverd: UDP port " << (settings.AppUdpPort & 0xFFFF)
              << " is already in use, perhaps by another kvserverd; stop that one or change "
              << kv::ServerParameterSection::kUdpPort << " in " << cfg << "\n";
  } else {
    std::cerr << "kvserverd: TCP port " << settings.AppTcpPort << " on " << settings.AppServerIp
              << " is already in use or the address is not one of this machine; change "
              << kv::ServerParameterSection::kTcpPort << " or the "
              << kv::ServerAddressSection::kName << " " << kv::ServerAddressSection::kAddress
              << " in " << cfg << "\n";
  }
}

// Blocks SIGTERM, SIGINT and SIGHUP in every thread, so that the main thread can wait for them.
sigset_t BlockServiceSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// What a start says of the files it read; whether it may serve on them.
bool ExplainLoad(const kv::ServiceHost& host, const kv::ServiceOptions& options,
                 const kv::Status& loaded) {
  if (!loaded) {
    ExplainLoadFailure(loaded);
    return false;
  }
  for (const std::string& warning : host.LoadWarnings())
    std::cerr << "kvserverd: " << warning << "\n";
  if (host.NoSettingsFile()) {
    ExplainMissingSettings(options.home);
    return false;
  }
  if (host.NoPoolFile()) {
    const fs::path file = options.poolFile.value_or(kv::PoolFilePath(options.home));
    std::cerr << "kvserverd: no pool file at " << file.string()
              << ": serving no pools; give the pool file with --pools FILE";
    std::error_code ignored;
    if (fs::exists(KV_EXAMPLE_POOLS, ignored)) {
      std::cerr << ", or start from the example: cp " << KV_EXAMPLE_POOLS << " " << file.string();
    }
    std::cerr << "\n";
  }
  return true;
}

int CheckConfig(const kv::ServiceOptions& options) {
  kv::ServiceHost host(options);
  if (!ExplainLoad(host, options, host.Check())) return kFailure;
  const fs::path pools = options.poolFile.value_or(kv::PoolFilePath(options.home));
  std::cout << "kvserverd: " << kv::SettingsFilePath(options.home).string() << " and "
            << pools.string() << " are good: " << host.Pools().size() << " pool(s)" << std::endl;
  return 0;
}

// SIGHUP: the service logs what changed; a failure, and what it noticed, are told here.
void Reload(kv::ServiceHost& host) {
  kv::ReloadReport report;
  const kv::Status status = host.Reload("signal", report);
  for (const std::string& warning : report.warnings) std::cerr << "kvserverd: " << warning << "\n";
  if (!status) {
    std::cerr << "kvserverd: reload failed, nothing changed: " << status.error() << std::endl;
  }
}

int Serve(const kv::ServiceOptions& options, const sigset_t& signals) {
  // The observer outlives the host: the service thread may still report while the host stops.
  StderrObserver observer;
  kv::ServiceHost host(options);
  if (!ExplainLoad(host, options, host.Load())) return kFailure;

  host.SetObserver(&observer);
  if (const kv::Status opened = host.Open(); !opened) {  // the observer printed the message
    ExplainOpenFailure(host, options.home, opened);
    return kFailure;
  }
  const fs::path socket = host.ControlSocket();
  if (socket.empty()) return kFailure;  // the observer printed why

  std::cout << "kvserverd: serving on UDP port " << host.BoundUdpPort() << " and TCP "
            << host.Settings().AppServerIp << ":" << host.BoundTcpPort() << ", control socket "
            << socket.string() << std::endl;
  // The web page goes before the host: a request in flight may be waiting on the service.
  kv::WebAdmin web(host, options.home);
  web.Start();
  std::cerr << "kvserverd: web page: " << web.State().message << std::endl;

  int signal = 0;
  while (sigwait(&signals, &signal) == 0 && signal == SIGHUP) Reload(host);
  std::error_code ignored;
  fs::remove(socket, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      PrintUsage(std::cout);
      return 0;
    }
    if (std::string(argv[i]) == "--version") {
      std::cout << "kvserverd " << kv::kProgramVersion << "\n";
      return 0;
    }
  }
  std::string problem;
  const std::optional<Arguments> arguments = ParseArguments(argc, argv, problem);
  if (!arguments) {
    std::cerr << "kvserverd: " << problem << "\n";
    PrintUsage(std::cerr);
    return kUsageError;
  }
  if (arguments->checkOnly) return CheckConfig(arguments->options);
  const sigset_t signals = BlockServiceSignals();
  return Serve(arguments->options, signals);
}
