// The pool settings and workstation notes an administrator edits from the web page (and the
// notes from kvserverctl too): each pool's caption, password and MAC allow-list, written through
// ConfigStore as the window's settings dialog writes them, and the notes kept in the history
// database. Every change is logged with its actor ("web:<address>", "ctl:<user>"), each actor
// within a log budget of its own; a password is never logged and never read back. Texts in and out
// are UTF-8; what is done and what fails is worded for the page (Chinese), except the notes'
// failures, which kvserverctl shows as well (English). Service thread only:
// ServiceHost::WithSettingsEdit runs work there.
#pragma once

#include <functional>
#include <string>

#include "core/ConfigStore.h"
#include "core/Status.h"
#include "history/WorkstationNotes.h"
#include "model/PoolInventory.h"
#include "net/ControlProtocol.h"
#include "service/EventLog.h"

namespace kv {

enum class MacListAction { kAdd, kRemove };

class WebSettingsEdit {
 public:
  // `notesChanged` runs after a note changed, so that the pages show it.
  WebSettingsEdit(ConfigStore& config, const PoolInventory& pools, WorkstationNotes& notes,
                  EventLog& log, std::function<void()> notesChanged);
  WebSettingsEdit(const WebSettingsEdit&) = delete;
  WebSettingsEdit& operator=(const WebSettingsEdit&) = delete;

  // {"pools":[{"id","caption","hasPassword":bool,"macs":["AA-BB-..."]}]} in inventory order. The
  // caption is the stored one, else the one in force.
  Json PoolSettings() const;

  // Unknown pool: kNotFound. `done` says what was stored.
  Status SetCaption(const std::string& pool, const std::string& caption, const std::string& actor,
                    std::string& done);
  // Outer blanks are trimmed, as the dialog does; an empty password removes it.
  Status SetPassword(const std::string& pool, const std::string& password, const std::string& actor,
                     std::string& done);
  // Adds `mac` (normalised to "AA-BB-CC-DD-EE-FF") at the end of the list, or removes every
  // entry naming that address. A text that is no MAC address: kUsage; removing one not listed:
  // kNotFound; adding one already listed changes nothing.
  Status EditMacList(const std::string& pool, MacListAction action, const std::string& mac,
                     const std::string& actor, std::string& done);

  // Sets the note of the workstation with MAC `mac`; an empty (or blank) note removes it. A MAC
  // that is no address, or a note that breaks the administrator's text rule (HintText.h):
  // kUsage. Notes closed (no history) or a failed write: kWriteFailed. `storedMac` is the key.
  Status SetNote(const std::string& mac, const std::string& note, const std::string& actor,
                 std::string& storedMac);

 private:
  const PoolRecord* FindPool(const std::string& pool, Status& status) const;
  std::vector<std::string> MacList(const std::string& gbkPoolId) const;

  ConfigStore& config_;
  const PoolInventory& pools_;
  WorkstationNotes& notes_;
  EventLog& log_;
  std::function<void()> notesChanged_;
};

}  // namespace kv
