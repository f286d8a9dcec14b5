// The entry of kvserver: command line, single instance, the service and the main window.
//   kvserver [--home DIR] [--pools FILE] [-install | -uninstall]
// Exit status: 0 normally and when another instance runs; 1 when the pools cannot be loaded;
// 2 on a usage error.
#pragma once

#include <QStringList>
#include <filesystem>
#include <optional>

namespace kv {

struct KvServerArgs {
  std::filesystem::path home;
  std::optional<std::filesystem::path> pools;
};

// `arguments` as QCoreApplication::arguments() gives them (program first); `defaultHome` is
// used without --home. Empty, with `error` set, on a usage error.
std::optional<KvServerArgs> ParseKvServerArgs(const QStringList& arguments,
                                              const std::filesystem::path& defaultHome,
                                              QString& error);

int RunKvServer(int argc, char** argv);

}  // namespace kv
