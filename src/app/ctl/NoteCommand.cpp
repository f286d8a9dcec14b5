/*
 * Sets or removes the note of one workstation through a running server. RunNoteCommand checks the
 * words, sends a note request built from the MAC and the text, and prints what the server's reply
 * says was stored.
 */
#include "app/ctl/ControlClient.h"
#include "app/ctl/ServerCommands.h"

namespace kv {

const char* const kNoteHelp =
    "usage: kvserverctl [--home DIR] note MAC [TEXT]\n"
    "  Sets the note on the workstation with MAC address MAC (whom it belongs to: a user, a\n"
    "  department). The window shows it on the workstation's row, the web page and 'status'\n"
    "  beside it. Without TEXT, or with an empty one, the note is removed. Notes are kept in\n"
    "  the history database; at most 200 characters, on one line.\n"
    "  example: kvserverctl note 00-1A-2B-3C-4D-5E 'Zhang Wei, cost department'\n";

int RunNoteCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kNoteHelp)) return *done;
  if (args.empty() || args.size() > 2) {
    io.err << "kvserverctl: note takes a MAC address and, to set it, a text\n" << kNoteHelp;
    return 2;
  }
  // A missing text is sent as an empty one, which the help names as the way to remove the note.
  const std::string text = args.size() == 2 ? args[1] : std::string();
  const auto reply = AskServer(io.home, NoteRequestLine(args[0], text), io.err);
  if (!reply) return 1;
  // The MAC and note printed come from the reply; the typed MAC is used only when the reply lacks
  // one.
  const std::string mac = reply->body.value("mac", args[0]);
  const std::string note = reply->body.value("note", "");
  if (note.empty()) {
    io.out << "removed the note of " << mac << "\n";
  } else {
    io.out << "note of " << mac << ": " << note << "\n";
  }
  return 0;
}

}  // namespace kv
