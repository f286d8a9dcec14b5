/*
 * Checks the control channel's JSON line protocol end to end: ParseControlRequest turning a
 * request line into a ControlRequest, the client-side builders such as HintRequestLine whose lines
 * must parse back, StatusJson rendering pools and server facts as a status object, and the reply
 * builders with ParseControlReply. Text that reaches pools and hints is converted from UTF-8 to
 * GBK, while notes and MAC addresses stay as given. Status times are steady-clock points mapped to
 * local wall time through a fixed TimeBase, so the expected ISO strings and ages are exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "core/TextCodec.h"
#include "net/ControlProtocol.h"
#include "service/StatusReport.h"

namespace kv {
namespace {

TEST(ParseControlRequest, ReadsTheThreeCommands) {
  struct Case {
    const char* name;
    std::string line;
    ControlCommand command;
    // Expected values after conversion to GBK; non-hint cases keep the empty default and so also
    // check that nothing is filled in.
    std::string pool = {};  // GBK
    std::string text = {};  // GBK
  };
  // Trimming removes only outer blanks, tabs included; an all-blank hint text becomes empty and is
  // still accepted. Exactly 200 characters is the accepted limit.
  const Case cases[] = {
      {.name = "status", .line = R"({"command":"status"})", .command = ControlCommand::Status},
      {.name = "refresh", .line = R"({"command":"refresh"})", .command = ControlCommand::Refresh},
      {.name = "alert test", .line = AlertTestRequestLine(), .command = ControlCommand::AlertTest},
      {.name = "hint with outer blanks trimmed, inner kept",
       .line = R"({"command":"hint","pool":"P01","text":"  Please  save \t"})",
       .command = ControlCommand::Hint,
       .pool = "P01",
       .text = "Please  save"},
      {.name = "hint in Chinese becomes GBK",
       .line = R"({"command":"hint","pool":"库01","text":"请保存"})",
       .command = ControlCommand::Hint,
       .pool = Utf8ToGbk("库01"),
       .text = Utf8ToGbk("请保存")},
      {.name = "empty hint text",
       .line = R"({"command":"hint","pool":"P01","text":"   "})",
       .command = ControlCommand::Hint,
       .pool = "P01",
       .text = ""},
      {.name = "unknown members are ignored",
       .line = R"({"command":"refresh","extra":[1,2,3]})",
       .command = ControlCommand::Refresh},
      {.name = "hint of 200 characters, blanks around it",
       .line = HintRequestLine("P01", " " + std::string(200, 'x') + " "),
       .command = ControlCommand::Hint,
       .pool = "P01",
       .text = std::string(200, 'x')},
  };
  // A failed parse stops the case and prints the parser's own error, so the reason is visible
  // without a debugger.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlRequest request = ParseControlRequest(c.line);
    ASSERT_TRUE(request.ok()) << request.error;
    EXPECT_EQ(request.command, c.command);
    EXPECT_EQ(request.pool, c.pool);
    EXPECT_EQ(request.text, c.text);
  }
}

// Each case checks only that the error contains `errorPart`, so error wording can change around
// the quoted member name or phrase.
TEST(ParseControlRequest, ExplainsMalformedRequests) {
  struct Case {
    const char* name;
    std::string line;
    std::string errorPart;
  };
  // Control characters are refused in hint text whether they arrive raw, as a JSON escape, or as
  // the separator byte that splits protocol fields; a hint one past 200 characters is refused by
  // length.
  const Case cases[] = {
      {.name = "empty", .line = "", .errorPart = "not valid JSON"},
      {.name = "not JSON", .line = "status", .errorPart = "not valid JSON"},
      {.name = "truncated", .line = R"({"command":"sta)", .errorPart = "not valid JSON"},
      {.name = "bad UTF-8", .line = "{\"command\":\"\xff\xfe\"}", .errorPart = "not valid JSON"},
      {.name = "array", .line = R"(["status"])", .errorPart = "not a JSON object"},
      {.name = "no command", .line = "{}", .errorPart = "\"command\""},
      {.name = "command not a text", .line = R"({"command":7})", .errorPart = "\"command\""},
      {.name = "unknown command",
       .line = R"({"command":"stop"})",
       .errorPart = "unknown command \"stop\""},
      {.name = "hint without text",
       .line = R"({"command":"hint","pool":"P01"})",
       .errorPart = "\"text\""},
      {.name = "hint without pool",
       .line = R"({"command":"hint","text":"x"})",
       .errorPart = "\"pool\""},
      {.name = "hint of 201 characters",
       .line = HintRequestLine("P01", std::string(201, 'x')),
       .errorPart = "longer than 200 characters"},
      {.name = "hint with a line break",
       .line = HintRequestLine("P01", "save\r\nnow"),
       .errorPart = "control character"},
      {.name = "hint with NUL",
       .line = R"({"command":"hint","pool":"P01","text":"a\u0000b"})",
       .errorPart = "control character"},
      {.name = "hint with the field separator",
       .line = HintRequestLine("P01", "a\001P02"),
       .errorPart = "control character"},
      {.name = "hint pool not a text",
       .line = R"({"command":"hint","pool":1,"text":"x"})",
       .errorPart = "\"pool\""},
      {.name = "note without MAC",
       .line = R"({"command":"note","note":"x"})",
       .errorPart = "\"mac\""},
      {.name = "note not a text",
       .line = R"({"command":"note","mac":"AA-BB-CC-DD-EE-FF","note":3})",
       .errorPart = "\"note\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlRequest request = ParseControlRequest(c.line);
    EXPECT_FALSE(request.ok());
    EXPECT_NE(request.error.find(c.errorPart), std::string::npos) << request.error;
  }
}

// Each client builder is paired with the parser: whatever a builder escapes, the parser must
// return unchanged, trimmed and converted.
TEST(ParseControlRequest, ClientRequestLinesParseBack) {
  const ControlRequest hint = ParseControlRequest(HintRequestLine("P02", " 下班前请退出 "));
  ASSERT_TRUE(hint.ok());
  EXPECT_EQ(hint.command, ControlCommand::Hint);
  EXPECT_EQ(hint.pool, "P02");
  EXPECT_EQ(hint.text, Utf8ToGbk("下班前请退出"));
  // The text stays one member however it is made up: no field of it can become a pool.
  const ControlRequest tricky = ParseControlRequest(HintRequestLine("P02", "a\",\"pool\":\"P01}"));
  EXPECT_EQ(tricky.pool, "P02");
  EXPECT_EQ(tricky.text, "a\",\"pool\":\"P01}");

  // Release trims its code, so " QD " comes back as "QD", and converts pool and host to GBK.
  const ControlRequest release = ParseControlRequest(ReleaseRequestLine("库01", " QD ", "财务室"));
  ASSERT_TRUE(release.ok()) << release.error;
  EXPECT_EQ(release.command, ControlCommand::Release);
  EXPECT_EQ(release.pool, Utf8ToGbk("库01"));
  EXPECT_EQ(release.code, "QD");
  EXPECT_EQ(release.host, Utf8ToGbk("财务室"));

  // A note stays UTF-8, as notes are kept; no note at all removes it as an empty one does.
  const ControlRequest note =
      ParseControlRequest(NoteRequestLine("aa-bb-cc-dd-ee-ff", "张伟，造价部"));
  ASSERT_TRUE(note.ok()) << note.error;
  EXPECT_EQ(note.command, ControlCommand::Note);
  // The MAC comes back as given, in lower case, not normalised.
  EXPECT_EQ(note.mac, "aa-bb-cc-dd-ee-ff");
  EXPECT_EQ(note.note, "张伟，造价部");
  // A note request with no note member parses as a removal, with an empty note.
  const ControlRequest removal =
      ParseControlRequest(R"({"command":"note","mac":"AA-BB-CC-DD-EE-FF"})");
  ASSERT_TRUE(removal.ok()) << removal.error;
  EXPECT_EQ(removal.note, "");

  EXPECT_EQ(ParseControlRequest(StatusRequestLine()).command, ControlCommand::Status);
  EXPECT_EQ(ParseControlRequest(RefreshRequestLine()).command, ControlCommand::Refresh);
  // A line is one line: nothing a client builds may hold a newline.
  EXPECT_EQ(HintRequestLine("P01", "a\nb").find('\n'), std::string::npos);
}

// One pool at index 1 with one product: a requesting host with no times, and a connected host
// since steady 1000 s and last heard at 1990 s, which against the fixed now of 2000 s gives ages
// of 1000 and 10.
PoolView SamplePool() {
  ProductView product;
  product.code = "QD";
  product.name = Utf8ToGbk("清单计价");
  product.mode = Utf8ToGbk("标准版");
  product.nodes = "20";
  product.caption = Utf8ToGbk("清单计价标准版(1+1)");
  product.requesting = {{.hostName = "PC-1", .ip = "127.0.0.2", .mac = "AA-BB-CC-DD-EE-01"}};
  product.connected = {{.hostName = Utf8ToGbk("财务室"),
                        .ip = "127.0.0.3",
                        .mac = "M3",
                        .since = TimePoint(std::chrono::seconds(1000)),
                        .lastHeard = TimePoint(std::chrono::seconds(1990))}};
  product.extensions = {{"SH", Utf8ToGbk("审核")}};  // not part of the status
  PoolView pool;
  pool.index = 1;
  pool.id = "P02";
  pool.caption = Utf8ToGbk("Tallyra服务器_2");
  pool.products = {product};
  return pool;
}

// Steady time 2000 s is the wall-clock moment `kWallNow`.
constexpr std::time_t kWallNow = 1797000000;
TimeBase FixedNow() {
  return {TimePoint(std::chrono::seconds(2000)), std::chrono::system_clock::from_time_t(kWallNow)};
}

// Renders with the fixed time base and dumps to one compact line, the form a reply line carries.
std::string StatusLine(const StatusFacts& facts, const std::vector<PoolView>& pools) {
  return StatusJson(facts, pools, FixedNow()).dump();
}

TEST(StatusJson, HasTheDocumentedShapeInUtf8) {
  StatusFacts facts;
  facts.settings.AppServerIp = "127.0.0.1";
  facts.settings.AppRefreshTime = 3;
  facts.listening = true;
  facts.udpPort = 41000;
  facts.tcpPort = 41001;
  // Times map by their offset from steady 2000 s: 1940 s becomes kWallNow - 60 and 2120 s becomes
  // kWallNow + 120.
  facts.lastScanEnd = TimePoint(std::chrono::seconds(1940));
  facts.nextScan = TimePoint(std::chrono::seconds(2120));
  // A default PoolView comes first to show that a pool with no products still appears, with an
  // empty products array.
  const std::string line = StatusLine(facts, {PoolView{}, SamplePool()});
  EXPECT_EQ(line.find('\n'), std::string::npos);

  const Json status = Json::parse(line);
  std::vector<std::string> keys;
  for (const auto& item : status.items()) keys.push_back(item.key());
  // Members are compared in the order iteration yields them, so this fixes the top-level order as
  // well as the set of names.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "udpPort", "tcpPort", "address", "listening",
                                            "refresh", "history", "web", "alerts", "pools"}));
  // No alerts were given in the facts, so the member is present as an empty array, not null or
  // missing.
  EXPECT_EQ(status["alerts"], Json::array());
  EXPECT_EQ(status["udpPort"], 41000);
  EXPECT_EQ(status["tcpPort"], 41001);
  EXPECT_EQ(status["address"], "127.0.0.1");
  EXPECT_EQ(status["listening"], true);
  // periodMinutes comes from AppRefreshTime, and scanning is false because the facts never set it.
  EXPECT_EQ(
      status["refresh"],
      Json({{"periodMinutes", 3},
            {"scanning", false},
            {"lastScanEnd", IsoLocalTime(std::chrono::system_clock::from_time_t(kWallNow - 60))},
            {"nextScan", IsoLocalTime(std::chrono::system_clock::from_time_t(kWallNow + 120))}}));
  ASSERT_EQ(status["pools"].size(), 2u);
  EXPECT_EQ(status["pools"][0]["products"], Json::array());

  const Json& pool = status["pools"][1];
  EXPECT_EQ(pool["index"], 1);
  EXPECT_EQ(pool["id"], "P02");
  EXPECT_EQ(pool["caption"], "Tallyra服务器_2");
  // Counts are numbers; a time not known is null, a known one local ISO 8601 with its age.
  const Json expectedProduct = {
      {"code", "QD"},
      {"name", "清单计价"},
      {"mode", "标准版"},
      {"nodes", 20},
      {"inUse", 1},
      {"caption", "清单计价标准版(1+1)"},
      {"requesting",
       {{{"host", "PC-1"},
         {"ip", "127.0.0.2"},
         {"mac", "AA-BB-CC-DD-EE-01"},
         {"since", nullptr},
         {"sinceAge", nullptr},
         {"lastHeard", nullptr},
         {"lastHeardAge", nullptr}}}},
      {"connected",
       {{{"host", "财务室"},
         {"ip", "127.0.0.3"},
         {"mac", "M3"},
         {"since", IsoLocalTime(std::chrono::system_clock::from_time_t(kWallNow - 1000))},
         {"sinceAge", 1000},
         {"lastHeard", IsoLocalTime(std::chrono::system_clock::from_time_t(kWallNow - 10))},
         {"lastHeardAge", 10}}}}};
  EXPECT_EQ(pool["products"], Json::array({expectedProduct}));
}

// Only a plain non-negative decimal string counts: empty, trailing letters and a minus sign each
// give 0 seats.
TEST(StatusJson, NodeCountsThatAreNoNumberCountAsNoSeats) {
  struct Case {
    const char* nodes;
    int seats;
  };
  const Case cases[] = {{.nodes = "20", .seats = 20},
                        {.nodes = "", .seats = 0},
                        {.nodes = "12a", .seats = 0},
                        {.nodes = "-3", .seats = 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    PoolView pool = SamplePool();
    pool.products[0].nodes = c.nodes;
    const Json status = Json::parse(StatusLine(StatusFacts{}, {pool}));
    EXPECT_EQ(status["pools"][0]["products"][0]["nodes"], c.seats);
  }
}

// Length 25 fits YYYY-MM-DDTHH:MM:SS followed by a sign and hh:mm; index 10 is the date-time
// separator and index 22 the colon inside the offset.
TEST(StatusJson, IsoLocalTimeHasAColonInItsOffset) {
  const std::string iso = IsoLocalTime(std::chrono::system_clock::from_time_t(kWallNow));
  ASSERT_EQ(iso.size(), 25u) << iso;
  EXPECT_EQ(iso[10], 'T');
  EXPECT_EQ(iso[22], ':');
}

// Bytes that do not convert as GBK must still yield a line JSON accepts, not an exception or
// invalid UTF-8.
TEST(StatusJson, SurvivesBytesThatAreNotGbk) {
  PoolView pool;
  pool.id = "\xff\x01\x80";
  const std::string line = StatusLine(StatusFacts{}, {pool});
  EXPECT_TRUE(Json::accept(line)) << line;
}

TEST(ControlReply, RoundTrips) {
  const ControlReply ok = ParseControlReply(ControlOkReply());
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.body, Json({{"ok", true}}));

  const ControlReply failed = ParseControlReply(ControlErrorReply("unknown pool \"P9\""));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "unknown pool \"P9\"");

  // value() with a default of -1 makes a missing member fail the comparison instead of throwing.
  const Json hint = ParseControlReply(ControlHintReply(3, 1, 2)).body;
  EXPECT_EQ(hint.value("reached", -1), 3);
  EXPECT_EQ(hint.value("byDatagram", -1), 1);
  EXPECT_EQ(hint.value("byTcp", -1), 2);

  const Json statusValue = StatusJson(StatusFacts{}, {SamplePool()}, FixedNow());
  const std::string replyLine = ControlStatusReply(statusValue);
  EXPECT_EQ(replyLine.find('\n'), std::string::npos);
  EXPECT_NE(replyLine.find("财务室"), std::string::npos);  // UTF-8, not \u escapes
  const ControlReply status = ParseControlReply(replyLine);
  ASSERT_TRUE(status.ok);
  // The status object must survive the reply line unchanged, nested under "status".
  EXPECT_EQ(status.body["status"], statusValue);
}

TEST(ControlReply, MalformedRepliesReadAsErrors) {
  // Covers an empty line, non-JSON, a non-object, an "ok" that is not a boolean and an object
  // without "ok"; each must read as a failure carrying a non-empty error.
  for (const std::string line : {"", "garbage", "[]", R"({"ok":"yes"})", R"({"status":{}})"}) {
    SCOPED_TRACE(line);
    const ControlReply reply = ParseControlReply(line);
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.error.empty());
  }
}

}  // namespace
}  // namespace kv
