/*
 * Copies the history database, cfg.ini and pools.json from the server home into a target folder.
 * RunBackupCommand checks the single argument and refuses when any target file already exists. It
 * then makes the folder with owner-only permissions and copies each source that is present. The
 * database goes through CopyDatabase, which backs up through SQLite into a .partial file and
 * renames it when whole; the other files go through CopyFile, which never overwrites.
 */
#include "app/ctl/BackupCommand.h"

#include <system_error>

#include "history/HistoryLog.h"
#include "history/Sqlite.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "kvserverctl backup: ";
constexpr int kBusyMillis = 5000;

void PrintHelp(std::ostream& out) {
  out << "usage: kvserverctl [--home DIR] backup TARGET\n"
         "Copies the history database, cfg.ini and pools.json of the server's folder into the\n"
         "folder TARGET (made when missing; files already there are never overwritten). The\n"
         "history is copied as one consistent moment while the server runs and writes it.\n"
         "docs/BACKUP.md says how to restore.\n"
         "example: kvserverctl backup /var/backups/kvserver/2026-12-01\n";
}

// One file to copy; database selects the SQLite backup path instead of a plain file copy.
struct Item {
  fs::path source;
  fs::path target;
  bool database;
};

// The history through SQLite's backup, into a side file renamed when whole.
Status CopyDatabase(const Item& item) {
  SqliteDb source;
  if (Status status = source.Open(item.source, SqliteDb::Mode::kReadOnly, kBusyMillis); !status) {
    return status;
  }
  const fs::path partial = item.target.string() + ".partial";
  std::error_code ec;
  // A .partial left by an earlier failed run is removed first; the error code is ignored because a
  // missing file is the usual case.
  fs::remove(partial, ec);
  Status status = source.BackupTo(partial);
  if (status) {
    // The copy takes the source's permission bits. A failure here goes unreported, because rename
    // below resets ec when it succeeds.
    fs::permissions(partial, fs::status(item.source).permissions(), ec);
    fs::rename(partial, item.target, ec);
    if (ec)
      status = Status::Error("cannot name the copy " + item.target.string() + ": " + ec.message());
  }
  // On any failure the partial file is removed, so only a whole copy ever carries the target name.
  if (!status) fs::remove(partial, ec);
  return status;
}

Status CopyFile(const Item& item) {
  std::error_code ec;
  // copy_options::none makes copy_file fail when the target exists, so an existing file is never
  // replaced.
  fs::copy_file(item.source, item.target, fs::copy_options::none, ec);
  if (ec) return Status::Error("cannot copy " + item.source.string() + ": " + ec.message());
  return Status();
}

}  // namespace

int RunBackupCommand(const fs::path& home, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    PrintHelp(out);
    return 0;
  }
  // Exactly one word that is not an option is required: "backup --force" or two folders both give
  // exit 2.
  if (args.size() != 1 || args[0].starts_with("-")) {
    err << kPrefix << (args.empty() ? "give the folder to copy into" : "unexpected arguments")
        << " (see kvserverctl backup --help)\n";
    return 2;
  }
  const fs::path target = args[0];
  const Item items[] = {
      {HistoryLog::DefaultPath(home), target / "history.sqlite", true},
      {home / "cfg" / "cfg.ini", target / "cfg.ini", false},
      {home / "cfg" / "pools.json", target / "pools.json", false},
  };
  std::error_code ec;
  // Every target is checked before anything is copied or made, so a refusal leaves the folder as
  // it was.
  for (const Item& item : items) {
    if (fs::exists(item.target, ec)) {
      err << kPrefix << item.target.string()
          << " already exists: give a new or empty folder (a backup never overwrites one)\n";
      return 1;
    }
  }
  if (!fs::exists(target, ec)) {
    fs::create_directories(target, ec);
    // Only a newly made folder is set to owner-only (0700); an existing folder keeps its
    // permissions.
    if (!ec) fs::permissions(target, fs::perms::owner_all, ec);
    if (ec) {
      err << kPrefix << "cannot make " << target.string() << ": " << ec.message() << "\n";
      return 1;
    }
  }
  int failed = 0;
  // Every item is tried even after one fails, and any failure makes the exit status 1.
  for (const Item& item : items) {
    // A missing source is reported on out and skipped without counting as a failure.
    if (!fs::exists(item.source, ec)) {
      out << "skipped " << item.source.string() << ": there is none\n";
      continue;
    }
    const Status status = item.database ? CopyDatabase(item) : CopyFile(item);
    if (status) {
      out << "copied " << item.source.string() << " to " << item.target.string() << "\n";
    } else {
      err << kPrefix << status.error() << "\n";
      failed = 1;
    }
  }
  return failed;
}

}  // namespace kv
