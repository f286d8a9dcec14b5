/*
 * Keeps every workstation note in a map loaded once when the database opens. Find turns any
 * spelling of a MAC into the MacText form under which notes are stored, and Set writes each change
 * to the database before touching the map, so the map never holds what the database refused.
 */
#include "history/WorkstationNotes.h"

#include "history/HistoryTime.h"

namespace kv {
namespace {

constexpr int kBusyMillis = 2000;

}  // namespace

Status WorkstationNotes::Open(const std::filesystem::path& path) {
  // Cleared first, so a failed open leaves no notes behind.
  notes_.clear();
  if (Status status = db_.Open(path, SqliteDb::Mode::kReadWriteCreate, kBusyMillis); !status) {
    return status;
  }
  SqliteStatement read(db_, "SELECT mac, note FROM notes");
  while (read.Step()) notes_.emplace(read.Text(0), read.Text(1));
  if (!read.status()) {
    Status failed = read.status();
    notes_.clear();
    // Closing makes IsOpen false, so Set refuses until a later successful Open.
    db_.Close();
    return failed;
  }
  return {};
}

std::string WorkstationNotes::Find(std::string_view mac) const {
  // With no notes nothing can match, so the MAC is not parsed.
  if (notes_.empty()) return {};
  const std::optional<MacAddress> address = ParseMacAddress(mac);
  if (!address) return {};
  const auto found = notes_.find(MacText(*address));
  return found == notes_.end() ? std::string() : found->second;
}

Status WorkstationNotes::Set(const MacAddress& mac, const std::string& noteUtf8,
                             const std::string& actor, SystemTime time) {
  if (!IsOpen())
    return Status::Error("the history database is not open (the history is off or failed)");
  const std::string key = MacText(mac);
  if (noteUtf8.empty()) {
    SqliteStatement remove(db_, "DELETE FROM notes WHERE mac = ?1");
    remove.Bind(1, key);
    // Deleting a MAC that has no note is not an error.
    remove.Step();
    if (!remove.status()) return remove.status();
    notes_.erase(key);
    return {};
  }
  // The upsert needs a unique key on mac; a second note for the same MAC replaces the note, the
  // time and the actor.
  SqliteStatement write(
      db_,
      "INSERT INTO notes(mac, note, changed_ms, changed_by) VALUES(?1, ?2, ?3, ?4)"
      " ON CONFLICT(mac) DO UPDATE SET note = excluded.note,"
      " changed_ms = excluded.changed_ms, changed_by = excluded.changed_by");
  write.Bind(1, key);
  write.Bind(2, noteUtf8);
  write.Bind(3, ToUnixMillis(time));
  write.Bind(4, actor);
  write.Step();
  if (!write.status()) return write.status();
  notes_[key] = noteUtf8;
  return {};
}

}  // namespace kv
