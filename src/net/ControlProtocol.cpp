/*
 * Parses control-channel request lines into ControlRequest values and builds the JSON reply and
 * request lines that the service and kvserverctl exchange. ParseControlRequest reads the command
 * member and hands the object to a parser for that command, which checks that the members it needs
 * are texts and converts ids and texts from UTF-8 to GBK. A malformed request comes back as a
 * ControlRequest whose error says why, not as an exception. Every line is serialized through Dump,
 * and ParseControlReply turns a reply line back into its ok flag, error text and body.
 */
#include "net/ControlProtocol.h"

#include "core/HintText.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"

namespace kv {

namespace {

// Indent -1 gives compact output with no line breaks, so each message stays one line; ensure_ascii
// false keeps non-ASCII as is, and invalid UTF-8 is replaced instead of throwing, so building a
// reply cannot fail on bad text.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The command stays at its default Status; callers check ok() first, so only the error text
// matters.
ControlRequest Malformed(std::string why) {
  ControlRequest request;
  request.error = std::move(why);
  return request;
}

// The text member `name` of `object`, or nothing when it is missing or not a text.
const std::string* TextMember(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  // The pointer points into `object`, so it is valid only while that Json lives.
  return it->get_ptr<const std::string*>();
}

// The trimmed text is checked against the hint rules while still UTF-8; only a text that passes is
// converted to GBK and trimmed again.
ControlRequest ParseHint(const Json& object) {
  const std::string* pool = TextMember(object, "pool");
  const std::string* text = TextMember(object, "text");
  if (!pool) return Malformed("hint needs a text member \"pool\"");
  if (!text) return Malformed("hint needs a text member \"text\"");
  switch (CheckHintText(Trim(*text))) {
    case HintProblem::kNone:
      break;
    case HintProblem::kTooLong:
      return Malformed("the hint is longer than " + std::to_string(kMaxHintCharacters) +
                       " characters");
    case HintProblem::kControlCharacter:
      return Malformed("the hint holds a control character (a line break, tab or the like)");
    case HintProblem::kNotUtf8:
      return Malformed("the hint is not valid UTF-8");
  }
  ControlRequest request;
  request.command = ControlCommand::Hint;
  request.pool = Utf8ToGbk(*pool);
  request.text = std::string(Trim(Utf8ToGbk(*text)));
  return request;
}

// Pool, code and host must each be a text; the first one missing ends parsing with an error naming
// it. For {"pool":"a","code":1} the code is not a text, so the error names "code".
ControlRequest ParseRelease(const Json& object) {
  ControlRequest request;
  request.command = ControlCommand::Release;
  // Each `field` points at a member of the local `request`, so every value is stored before the
  // request is returned.
  for (auto [name, field] : {std::pair{"pool", &request.pool}, std::pair{"code", &request.code},
                             std::pair{"host", &request.host}}) {
    const std::string* value = TextMember(object, name);
    if (!value) return Malformed(std::string("release needs a text member \"") + name + "\"");
    *field = std::string(Trim(Utf8ToGbk(*value)));
  }
  return request;
}

// The note is checked by the service, which owns the notes' text rule.
ControlRequest ParseNote(const Json& object) {
  const std::string* mac = TextMember(object, "mac");
  if (!mac) return Malformed("note needs a text member \"mac\"");
  // A note member that is present but not a text is an error; a missing note leaves request.note
  // empty, which removes the note.
  if (object.contains("note") && !object["note"].is_string()) {
    return Malformed("the member \"note\" of note must be a text");
  }
  ControlRequest request;
  request.command = ControlCommand::Note;
  // The MAC and the note stay UTF-8 and untrimmed here.
  request.mac = *mac;
  if (const std::string* note = TextMember(object, "note")) request.note = *note;
  return request;
}

// password, mac and caption: the pool and the one text member each needs.
ControlRequest ParseSettings(const Json& object, ControlCommand command, const char* name,
                             const char* member) {
  ControlRequest request;
  request.command = command;
  const std::string* pool = TextMember(object, "pool");
  if (!pool) return Malformed(std::string(name) + " needs a text member \"pool\"");
  request.pool = std::string(Trim(Utf8ToGbk(*pool)));
  // A mac request with no action, or with action "list", returns before any value is read, so a
  // list needs no mac member.
  if (command == ControlCommand::Mac) {
    const std::string* action = TextMember(object, "action");
    if (!action || *action == "list") return request;
    if (*action != "add" && *action != "remove") {
      return Malformed("mac's action is \"list\", \"add\" or \"remove\"");
    }
    request.macAction = *action == "add" ? MacAction::kAdd : MacAction::kRemove;
  }
  const std::string* value = TextMember(object, member);
  if (!value) {
    return Malformed(std::string(name) + " needs a text member \"" + member + "\"");
  }
  // The value is converted to GBK but not trimmed, so a password keeps its outer blanks.
  request.value = Utf8ToGbk(*value);
  return request;
}

}  // namespace

// Parsing does not throw: with no callback and exceptions off, bad JSON yields a discarded value.
// Commands with members go to their own parsers; the others only set the command, and an unknown
// word sets the error.
ControlRequest ParseControlRequest(const std::string& line) {
  const Json object = Json::parse(line, nullptr, false);
  if (object.is_discarded()) return Malformed("the request is not valid JSON");
  if (!object.is_object()) return Malformed("the request is not a JSON object");
  const std::string* command = TextMember(object, "command");
  if (!command) return Malformed("the request has no text member \"command\"");
  if (*command == "hint") return ParseHint(object);
  if (*command == "release") return ParseRelease(object);
  if (*command == "note") return ParseNote(object);
  if (*command == "password") {
    return ParseSettings(object, ControlCommand::Password, "password", "password");
  }
  if (*command == "mac") return ParseSettings(object, ControlCommand::Mac, "mac", "mac");
  if (*command == "caption") {
    return ParseSettings(object, ControlCommand::Caption, "caption", "caption");
  }
  ControlRequest request;
  if (*command == "status") {
    request.command = ControlCommand::Status;
  } else if (*command == "refresh") {
    request.command = ControlCommand::Refresh;
  } else if (*command == "alert-test") {
    request.command = ControlCommand::AlertTest;
  } else if (*command == "reload") {
    request.command = ControlCommand::Reload;
  } else {
    request.error = "unknown command \"" + *command + "\"";
  }
  return request;
}

std::string ControlOkReply() { return Dump(Json{{"ok", true}}); }

std::string ControlHintReply(int reached, int byDatagram, int byTcp) {
  return Dump(
      Json{{"ok", true}, {"reached", reached}, {"byDatagram", byDatagram}, {"byTcp", byTcp}});
}

std::string ControlStatusReply(const Json& status) {
  return Dump(Json{{"ok", true}, {"status", status}});
}

// Each GBK field is converted back to UTF-8 for the socket; ip is passed through, and wasConnected
// becomes "connected" or "requesting".
Json ReleasedSeatsJson(const std::vector<ReleasedSeat>& seats) {
  Json released = Json::array();
  for (const ReleasedSeat& seat : seats) {
    released.push_back({{"pool", GbkToUtf8(seat.poolId)},
                        {"code", GbkToUtf8(seat.code)},
                        {"host", GbkToUtf8(seat.hostName)},
                        {"ip", seat.ip},
                        {"mac", GbkToUtf8(seat.mac)},
                        {"state", seat.wasConnected ? "connected" : "requesting"},
                        {"connectionsEnded", seat.connectionsEnded}});
  }
  return released;
}

std::string ControlReleaseReply(const Json& released) {
  return Dump(Json{{"ok", true}, {"released", released}});
}

std::string ControlNoteReply(std::string_view mac, std::string_view noteUtf8) {
  return Dump(Json{{"ok", true}, {"mac", std::string(mac)}, {"note", std::string(noteUtf8)}});
}

// Each vector becomes a JSON array of texts in the order given.
std::string ControlReloadReply(const std::vector<std::string>& changes,
                               const std::vector<std::string>& restart,
                               const std::vector<std::string>& warnings) {
  return Dump(
      Json{{"ok", true}, {"changes", changes}, {"restart", restart}, {"warnings", warnings}});
}

std::string ControlErrorReply(std::string_view messageUtf8) {
  return Dump(Json{{"ok", false}, {"error", std::string(messageUtf8)}});
}

std::string ControlAlertTestReply(const Json& answers) {
  return Dump(Json{{"ok", true}, {"answers", answers}});
}

std::string ControlSettingsReply(std::string_view doneUtf8, const Json& pool) {
  return Dump(Json{{"ok", true}, {"done", std::string(doneUtf8)}, {"pool", pool}});
}

// The client-side builders pass their texts through as UTF-8; nothing is converted or trimmed on
// this side.
std::string StatusRequestLine() { return Dump(Json{{"command", "status"}}); }

std::string HintRequestLine(std::string_view poolUtf8, std::string_view textUtf8) {
  return Dump(
      Json{{"command", "hint"}, {"pool", std::string(poolUtf8)}, {"text", std::string(textUtf8)}});
}

std::string RefreshRequestLine() { return Dump(Json{{"command", "refresh"}}); }

std::string AlertTestRequestLine() { return Dump(Json{{"command", "alert-test"}}); }

std::string ReloadRequestLine() { return Dump(Json{{"command", "reload"}}); }

std::string ReleaseRequestLine(std::string_view poolUtf8, std::string_view codeUtf8,
                               std::string_view hostUtf8) {
  return Dump(Json{{"command", "release"},
                   {"pool", std::string(poolUtf8)},
                   {"code", std::string(codeUtf8)},
                   {"host", std::string(hostUtf8)}});
}

std::string NoteRequestLine(std::string_view mac, std::string_view noteUtf8) {
  return Dump(
      Json{{"command", "note"}, {"mac", std::string(mac)}, {"note", std::string(noteUtf8)}});
}

std::string PasswordRequestLine(std::string_view poolUtf8, std::string_view passwordUtf8) {
  return Dump(Json{{"command", "password"},
                   {"pool", std::string(poolUtf8)},
                   {"password", std::string(passwordUtf8)}});
}

std::string MacRequestLine(std::string_view poolUtf8, std::string_view action,
                           std::string_view macUtf8) {
  return Dump(Json{{"command", "mac"},
                   {"pool", std::string(poolUtf8)},
                   {"action", std::string(action)},
                   {"mac", std::string(macUtf8)}});
}

std::string CaptionRequestLine(std::string_view poolUtf8, std::string_view captionUtf8) {
  return Dump(Json{{"command", "caption"},
                   {"pool", std::string(poolUtf8)},
                   {"caption", std::string(captionUtf8)}});
}

ControlReply ParseControlReply(const std::string& line) {
  ControlReply reply;
  Json object = Json::parse(line, nullptr, false);
  // "ok" is looked up only in an object; otherwise object.end() is used, so the single test below
  // covers every malformed case.
  auto ok = object.is_object() ? object.find("ok") : object.end();
  if (object.is_discarded() || !object.is_object() || ok == object.end() || !ok->is_boolean()) {
    reply.error = "the server sent a malformed reply";
    return reply;
  }
  reply.ok = ok->get<bool>();
  if (!reply.ok) {
    const std::string* error = TextMember(object, "error");
    // An error reply without a text error member still gets a message, so error is never empty
    // when ok is false.
    reply.error = error ? *error : "the server reported an unspecified error";
  }
  // The body keeps the whole object, ok included, for callers that read the members of their own
  // command.
  reply.body = std::move(object);
  return reply;
}

}  // namespace kv
