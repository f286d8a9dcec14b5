// kvserverctl password, mac and caption: the settings dialog's edits of a pool, headless. A
// running server is asked over the control socket, so that it writes the file and logs the edit
// with the user's name; without one, the tool edits cfg.ini itself (keeping its owner, group and
// mode), on the pools of HOME/cfg/pools.json when there is one.
#include <iostream>

#include "app/ctl/ControlClient.h"
#include "app/ctl/PasswordInput.h"
#include "app/ctl/PermissionHint.h"
#include "app/ctl/ServerCommands.h"
#include "core/ConfigStore.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"
#include "model/ModuleCatalogue.h"
#include "model/PoolFile.h"
#include "model/PoolInventory.h"
#include "model/Records.h"
#include "service/ControlRequests.h"
#include "service/PoolSettingsEdit.h"

namespace kv {

const char* const kPasswordHelp =
    "usage: kvserverctl [--home DIR] password POOLID\n"
    "  Sets the password that workstations must give to connect to pool POOLID (stored as a\n"
    "  salted hash in cfg.ini). Asks twice on a terminal; otherwise reads one line from\n"
    "  standard input. An empty password removes it. It holds from the next connect.\n"
    "  example: echo 'site office 7' | kvserverctl password P01\n";

const char* const kMacHelp =
    "usage: kvserverctl [--home DIR] mac POOLID [list | add MAC | remove MAC]\n"
    "  Lists or changes the MAC allow-list of pool POOLID: only workstations whose MAC address\n"
    "  is listed may connect; an empty list admits every one. MAC: six pairs of hexadecimal\n"
    "  digits joined by - or :, or twelve digits; stored as 00-1A-2B-3C-4D-5E. A change holds\n"
    "  from the next request.\n"
    "  example: kvserverctl mac P01 add 00:1a:2b:3c:4d:5e\n";

const char* const kCaptionHelp =
    "usage: kvserverctl [--home DIR] caption POOLID TEXT\n"
    "  Sets the caption of pool POOLID, which the window, the web page and the workstations'\n"
    "  offers show; a running server shows it at once. An empty TEXT removes it (the default\n"
    "  caption from the next start).\n"
    "  example: kvserverctl caption P01 '预算部 清单计价'\n";

namespace {

// Exit statuses shared with the other server commands: 1 for a failed or refused edit, 2 for a
// usage error.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// A server answered the request: what it stored, and the pool as it now stands (UTF-8).
struct Outcome {
  // What changed, as told by the server or by the offline edit; Report prints it after the pool
  // id.
  std::string done;
  // The pool's settings as JSON. Report reads its id, and the mac list reads its macs.
  Json pool;
};

// No server runs: the pools of the pool file, or, without one, the pool as named.
void LoadPoolsOffline(const std::filesystem::path& home, const ConfigStore& config,
                      const std::string& poolId, PoolInventory& pools) {
  ModuleCatalogue catalogue;
  const PoolFileResult loaded = LoadPoolFile(PoolFilePath(home), config, pools, catalogue);
  // A pool file that loaded and exists is used as is. A missing file, or one that fails to load,
  // falls back to a single pool.
  if (loaded.status && !loaded.fileMissing) return;
  // Clear drops anything a failed load left behind before the lone pool is added.
  pools.Clear();
  auto pool = std::make_unique<PoolRecord>();
  // The lone pool carries only the id that was asked for, so the edit can still find it and write
  // cfg.ini.
  pool->PoolId = poolId;
  pools.AddLoadedPool(std::move(pool), false, false, config);
}

// Edits cfg.ini without a server; nothing when it cannot (the reason on `err`).
std::optional<Outcome> EditOffline(const CtlIo& io, const PoolSettingsChange* change,
                                   const std::string& poolId) {
  ConfigStore config(io.home);
  PoolInventory pools;
  LoadPoolsOffline(io.home, config, poolId, pools);
  PoolSettingsEdit edit(pools, config);
  PoolSettings settings;
  std::string done;
  // With no change, the call only reads the pool's settings; this is how the mac list is answered
  // without a server.
  const Status status = change ? edit.Apply(*change, settings, done) : edit.Read(poolId, settings);
  if (!status) {
    io.err << "kvserverctl: " << status.error() << "\n";
    // A permission failure adds the cfg.ini path and the hint saying whom the server's files are
    // open to.
    if (status.code() == ErrorCode::kPermissionDenied) {
      io.err << "kvserverctl: permission denied on " << config.FilePath().string() << ": "
             << kPermissionHint;
    }
    return std::nullopt;
  }
  // Wraps the edited settings as JSON, so callers read an offline result the same way as a
  // server's reply.
  return Outcome{.done = done, .pool = PoolSettingsJson(settings)};
}

// Over the control socket when a server runs at the home, else on the file itself.
std::optional<Outcome> Edit(const CtlIo& io, const std::string& requestLine,
                            const PoolSettingsChange* change, const std::string& poolId) {
  bool noServer = false;
  // noServer is set when no server answers at the home; a reply means the server did the edit.
  if (auto reply = AskServerIfRunning(io.home, requestLine, io.err, noServer)) {
    return Outcome{.done = reply->body.value("done", ""),
                   .pool = reply->body.value("pool", Json::object())};
  }
  // A server that runs but refused or failed leaves noServer false, so that failure stands and
  // cfg.ini is left alone.
  if (!noServer) return std::nullopt;
  return EditOffline(io, change, poolId);
}

int Report(const CtlIo& io, const std::optional<Outcome>& outcome) {
  if (!outcome) return kFailure;
  io.out << "pool " << outcome->pool.value("id", "") << ": " << outcome->done << "\n";
  return 0;
}

}  // namespace

int RunPasswordCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kPasswordHelp)) return *done;
  if (args.size() != 1) {
    io.err << "kvserverctl: password takes a pool id (the password is read from standard input,"
              " never from the command line)\n"
           << kPasswordHelp;
    return kUsageError;
  }
  // The password is read from std::cin rather than from the arguments: with two hidden prompts on
  // a terminal, or as one line otherwise.
  const std::optional<std::string> password =
      ReadPassword(std::cin, io.out, io.err,
                   {.first = "New password of pool " + args[0] + ": ",
                    .again = "Repeat the password: ",
                    .prefix = "kvserverctl: password: "});
  // Differing answers or missing input end with 1; ReadPassword has already written the reason.
  if (!password) return kFailure;
  // The offline change carries the pool id and password converted with Utf8ToGbk, while the
  // request line to a server gets them as typed.
  const PoolSettingsChange change{.kind = PoolSettingsChange::Kind::kPassword,
                                  .poolId = Utf8ToGbk(args[0]),
                                  .value = Utf8ToGbk(*password)};
  return Report(io, Edit(io, PasswordRequestLine(args[0], *password), &change, change.poolId));
}

int RunMacCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kMacHelp)) return *done;
  // Listing takes either "mac P01" or "mac P01 list". Any other count or verb is a usage error;
  // for example, "mac P01 add" lacks its MAC.
  const bool list = args.size() == 1 || (args.size() == 2 && args[1] == "list");
  const bool edit = args.size() == 3 && (args[1] == "add" || args[1] == "remove");
  if (!list && !edit) {
    io.err << "kvserverctl: mac takes a pool id and list, add MAC or remove MAC\n" << kMacHelp;
    return kUsageError;
  }
  const std::string poolId = Utf8ToGbk(args[0]);
  if (list) {
    // A null change makes the offline path only read the settings.
    const auto outcome = Edit(io, MacRequestLine(args[0], "list", ""), nullptr, poolId);
    if (!outcome) return kFailure;
    // Each allow-list entry is printed alone on a line; an empty list instead gets one line saying
    // every workstation may connect.
    const Json macs = outcome->pool.value("macs", Json::array());
    if (macs.empty()) {
      io.out << "pool " << outcome->pool.value("id", "")
             << " has no MAC allow-list: every workstation may connect\n";
    }
    for (const Json& mac : macs) io.out << mac.get<std::string>() << "\n";
    return 0;
  }
  // args[1] is add or remove here, so anything that is not add means remove.
  const PoolSettingsChange change{.kind = args[1] == "add" ? PoolSettingsChange::Kind::kMacAdd
                                                           : PoolSettingsChange::Kind::kMacRemove,
                                  .poolId = poolId,
                                  .value = Utf8ToGbk(args[2])};
  return Report(io, Edit(io, MacRequestLine(args[0], args[1], args[2]), &change, poolId));
}

int RunCaptionCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kCaptionHelp)) return *done;
  // Exactly two words are required, so a caption with spaces must be quoted into one.
  if (args.size() != 2) {
    io.err << "kvserverctl: caption takes a pool id and a text (quote a text with spaces)\n"
           << kCaptionHelp;
    return kUsageError;
  }
  const PoolSettingsChange change{.kind = PoolSettingsChange::Kind::kCaption,
                                  .poolId = Utf8ToGbk(args[0]),
                                  .value = Utf8ToGbk(args[1])};
  return Report(io, Edit(io, CaptionRequestLine(args[0], args[1]), &change, change.poolId));
}

}  // namespace kv
