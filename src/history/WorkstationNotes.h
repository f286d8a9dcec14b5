// The administrator's notes on the workstations (whom a computer belongs to: its user, its
// department), keyed by MAC address and kept in the history database's notes table. The service
// holds them all in memory, so that a status or a page view looks a note up without the disk,
// and writes each change through at once: a change is rare and small. Service thread only.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/MacAddress.h"
#include "core/Status.h"
#include "history/HistoryEvent.h"
#include "history/Sqlite.h"

namespace kv {

class WorkstationNotes {
 public:
  // Opens the history database at `path`, which HistoryLog has already brought to the current
  // layout, and reads every note. A failure leaves the notes closed: none, and none can be set.
  Status Open(const std::filesystem::path& path);
  bool IsOpen() const { return db_.IsOpen(); }

  // The note of the workstation whose MAC text is `mac` (however written); empty when none.
  std::string Find(std::string_view mac) const;
  // Every note, by MAC in the form MacText writes.
  const std::map<std::string, std::string>& All() const { return notes_; }

  // Sets the note of `mac` (UTF-8), recording who changed it and when; an empty note removes it.
  // Fails when the notes are closed or the write fails; memory changes only with the database.
  Status Set(const MacAddress& mac, const std::string& noteUtf8, const std::string& actor,
             SystemTime time);

 private:
  SqliteDb db_;
  std::map<std::string, std::string> notes_;
};

}  // namespace kv
