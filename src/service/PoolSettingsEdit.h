// The settings of one pool that an administrator edits while the server runs: its connection
// password, its MAC allow-list and its caption, as the settings dialog edits them. kvserverctl
// (password, mac, caption), the web page and the window all edit through here, on the service
// thread; the service logs each edit and records it with its actor. Passwords and MAC lists are
// read from cfg.ini at every request, so an edit holds from the next one; a caption is also put
// in force at once, for the offers carry it.
#pragma once

#include <string>
#include <vector>

#include "core/Status.h"

namespace kv {

class ConfigStore;
class PoolInventory;

// One pool's settings as they stand. Texts GBK.
struct PoolSettings {
  std::string poolId;   // as in the inventory
  std::string caption;  // the caption in force
  bool hasPassword = false;
  std::vector<std::string> macs;  // the allow-list in file order; empty: every MAC is admitted
};

enum class MacListEdit { kAdd, kRemove };

// One edit, as the control channel and the web page ask for it. Texts GBK.
struct PoolSettingsChange {
  enum class Kind { kPassword, kMacAdd, kMacRemove, kCaption };
  Kind kind = Kind::kCaption;
  std::string poolId;
  std::string value;  // the password (empty: none), the MAC address or the caption
};

class PoolSettingsEdit {
 public:
  PoolSettingsEdit(PoolInventory& pools, ConfigStore& config) : pools_(pools), config_(config) {}

  // Pools are named by id, letter case ignored; an unknown one is kNotFound listing the pools.
  Status Read(const std::string& poolId, PoolSettings& settings) const;
  std::vector<PoolSettings> ReadAll() const;

  // Each edit returns in `done` what it did (UTF-8, for the log and the history: "password set",
  // "mac add AA-BB-CC-DD-EE-FF", ...) and in `after` the pool's settings after it.
  // The password is stored as a salted hash; an empty one (after trimming) removes it.
  Status SetPassword(const std::string& poolId, const std::string& password, PoolSettings& after,
                     std::string& done);
  // `mac` is checked and normalised as the dialog does (NormalizedMac): a text that is no MAC
  // address is kUsage. Adding one already listed changes nothing; removing one not listed is
  // kNotFound. An entry that is no address (typed into the file by hand) is removed by its text.
  Status EditMacList(const std::string& poolId, MacListEdit edit, const std::string& mac,
                     PoolSettings& after, std::string& done);
  // Trimmed. An empty caption removes the stored one: the pool keeps its caption until the next
  // start, which gives it the default.
  Status SetCaption(const std::string& poolId, const std::string& caption, PoolSettings& after,
                    std::string& done);
  // One of the three above, as `change` says.
  Status Apply(const PoolSettingsChange& change, PoolSettings& after, std::string& done);

 private:
  PoolInventory& pools_;
  ConfigStore& config_;
};

}  // namespace kv
