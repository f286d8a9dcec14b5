// The pool settings and workstation notes that the web page and kvserverctl change: what reaches
// cfg.ini and the history database, what the log says (with the actor, never a password), and
// the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "core/HintText.h"
#include "core/PasswordHash.h"
#include "core/TextCodec.h"
#include "history/HistoryLog.h"
#include "history/WorkstationNotes.h"
#include "model/PoolInventory.h"
#include "model/Records.h"
#include "service/PageView.h"
#include "service/StatusReport.h"
#include "service/WebSettingsEdit.h"
#include "support/PoolBuilder.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Members are built in declaration order, so home_, pools_, notes_ and log_ exist before edit_
// takes them.
class WebSettingsEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built from codes alone, these pools get the default captions "Pool P01" and "Pool P02".
    AddPool(pools_, "P01", {"QD"});
    AddPool(pools_, "P02", {"QS"});
    // The service's history brings the database to the current layout before notes open on it.
    { HistoryLog history(home_.HistoryFile(), HistorySettings{}); }
    // Opens the notes on the same history file as the service. A failure here stops the test
    // before it runs.
    ASSERT_TRUE(notes_.Open(home_.HistoryFile()));
  }

  // Returns a pool's allow-list as the stored "MAC_n=..." lines, the form the step table compares
  // against.
  std::vector<std::string> Macs(const std::string& pool) {
    std::vector<std::string> lines;
    home_.Config().ReadMacList(pool, lines);
    return lines;
  }

  ProgramHome home_;
  PoolInventory pools_;
  WorkstationNotes notes_;
  std::ostringstream logged_;
  // Each edit a minute after the one before, so that no log line is held back.
  std::chrono::steady_clock::time_point now_{};
  // Each reading adds a minute to now_ and returns it: one, two, three minutes and so on.
  EventLog log_{logged_, [this] { return now_ += std::chrono::minutes(1); }};
  int notesChanged_ = 0;
  // The callback counts how often an edit reports a note change.
  WebSettingsEdit edit_{home_.Config(), pools_, notes_, log_, [this] { ++notesChanged_; }};
  std::string done_;
};

// The surrounding spaces are trimmed. cfg.ini holds the caption in GBK, while the log and
// PoolSettings show it as UTF-8.
TEST_F(WebSettingsEditTest, CaptionIsStoredAndLoggedWithItsActor) {
  ASSERT_TRUE(edit_.SetCaption("P01", " 一楼造价部 ", "web:127.0.0.9", done_));
  EXPECT_EQ(home_.Config().ReadServerCaption("P01"), Utf8ToGbk("一楼造价部"));
  EXPECT_THAT(done_, HasSubstr("重启服务程序"));
  EXPECT_THAT(logged_.str(),
              HasSubstr("web:127.0.0.9 set the caption of pool P01 to \"一楼造价部\""));
  EXPECT_EQ(edit_.PoolSettings()["pools"][0]["caption"], "一楼造价部");
  // A pool without a stored caption shows the caption in force.
  EXPECT_EQ(edit_.PoolSettings()["pools"][1]["caption"], "Pool P02");
}

// The spaces are trimmed before hashing, so "  open sesame " verifies as "open sesame". Neither
// the settings JSON nor the log may contain it.
TEST_F(WebSettingsEditTest, PasswordIsStoredHashedAndNeverLoggedOrShown) {
  ASSERT_TRUE(edit_.SetPassword("P01", "  open sesame ", "ctl:alice", done_));
  const std::string stored = home_.Config().ReadServerPassword("P01");
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_TRUE(VerifyPassword(stored, "open sesame"));
  const Json settings = edit_.PoolSettings();
  EXPECT_EQ(settings["pools"][0]["hasPassword"], true);
  EXPECT_EQ(settings["pools"][1]["hasPassword"], false);
  EXPECT_THAT(settings.dump(), Not(HasSubstr("sesame")));
  EXPECT_THAT(logged_.str(), HasSubstr("ctl:alice set the password of pool P01"));

  // An empty password clears the stored value and is logged as a removal.
  ASSERT_TRUE(edit_.SetPassword("P01", "", "ctl:alice", done_));
  EXPECT_EQ(home_.Config().ReadServerPassword("P01"), "");
  EXPECT_EQ(edit_.PoolSettings()["pools"][0]["hasPassword"], false);
  EXPECT_THAT(logged_.str(), HasSubstr("ctl:alice removed the password of pool P01"));
  EXPECT_THAT(logged_.str(), Not(HasSubstr("sesame")));
}

// Steps run in order on P02, each on the list the one before left behind. `after` is the whole
// allow-list after that step. Addresses are stored in upper case with hyphens, so
// "00:1a:2b:3c:4d:5e" becomes "00-1A-2B-3C-4D-5E".
TEST_F(WebSettingsEditTest, MacListEditsNormaliseAndKeepTheOrder) {
  const struct {
    const char* name;
    MacListAction action;
    const char* mac;
    ErrorCode code;
    std::vector<std::string> after;
  } steps[] = {
      {.name = "add, lower case with colons",
       .action = MacListAction::kAdd,
       .mac = "00:1a:2b:3c:4d:5e",
       .code = ErrorCode::kNone,
       .after = {"MAC_1=00-1A-2B-3C-4D-5E"}},
      {.name = "add a second, without dividers",
       .action = MacListAction::kAdd,
       .mac = " aabbccddeeff ",
       .code = ErrorCode::kNone,
       .after = {"MAC_1=00-1A-2B-3C-4D-5E", "MAC_2=AA-BB-CC-DD-EE-FF"}},
      {.name = "the same address again adds nothing",
       .action = MacListAction::kAdd,
       .mac = "00-1A-2B-3C-4D-5E",
       .code = ErrorCode::kNone,
       .after = {"MAC_1=00-1A-2B-3C-4D-5E", "MAC_2=AA-BB-CC-DD-EE-FF"}},
      {.name = "no address",
       .action = MacListAction::kAdd,
       .mac = "PC-1",
       .code = ErrorCode::kUsage,
       .after = {"MAC_1=00-1A-2B-3C-4D-5E", "MAC_2=AA-BB-CC-DD-EE-FF"}},
      {.name = "remove the first, however written",
       .action = MacListAction::kRemove,
       .mac = "00:1A:2B:3C:4D:5E",
       .code = ErrorCode::kNone,
       .after = {"MAC_1=AA-BB-CC-DD-EE-FF"}},
      {.name = "remove one not listed",
       .action = MacListAction::kRemove,
       .mac = "00-1A-2B-3C-4D-5E",
       .code = ErrorCode::kNotFound,
       .after = {"MAC_1=AA-BB-CC-DD-EE-FF"}},
  };
  // On a mismatch, the status's error text is printed with the failure.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const Status status = edit_.EditMacList("P02", step.action, step.mac, "web:127.0.0.2", done_);
    EXPECT_EQ(status.code(), step.code) << status.error();
    EXPECT_EQ(Macs("P02"), step.after);
  }
  EXPECT_TRUE(Macs("P01").empty());
  // Index 1 is P02, because pools are listed in the order they were added.
  EXPECT_EQ(edit_.PoolSettings()["pools"][1]["macs"], Json::array({"AA-BB-CC-DD-EE-FF"}));
  // "(1 entries now)" comes from the first add, when the list held one entry.
  EXPECT_THAT(logged_.str(), HasSubstr("web:127.0.0.2 added 00-1A-2B-3C-4D-5E to the MAC "
                                       "allow-list of pool P02 (1 entries now)"));
  EXPECT_THAT(logged_.str(), HasSubstr("web:127.0.0.2 removed 00-1A-2B-3C-4D-5E from"));
}

TEST_F(WebSettingsEditTest, AnUnknownPoolIsNotFoundAndNothingIsWritten) {
  EXPECT_EQ(edit_.SetCaption("P09", "x", "web:127.0.0.1", done_).code(), ErrorCode::kNotFound);
  EXPECT_EQ(edit_.SetPassword("P09", "x", "web:127.0.0.1", done_).code(), ErrorCode::kNotFound);
  EXPECT_EQ(
      edit_.EditMacList("P09", MacListAction::kAdd, "00-1A-2B-3C-4D-5E", "web:127.0.0.1", done_)
          .code(),
      ErrorCode::kNotFound);
  // No refused edit creates cfg.ini, so its bytes stay empty.
  EXPECT_EQ(home_.ReadConfig(), "");
}

TEST_F(WebSettingsEditTest, NotesAreKeptByMacAndShownInTheStatus) {
  std::string key;
  // `key` receives the normalised MAC that the note is filed under.
  ASSERT_TRUE(edit_.SetNote("aa:bb:cc:dd:ee:01", " 张伟，造价部 ", "ctl:alice", key));
  EXPECT_EQ(key, "AA-BB-CC-DD-EE-01");
  EXPECT_EQ(notesChanged_, 1);
  EXPECT_THAT(logged_.str(),
              HasSubstr("ctl:alice set the note of AA-BB-CC-DD-EE-01 to \"张伟，造价部\""));

  // A workstation that sends its MAC in another writing finds its note; others have none.
  ProductRecord& product = *pools_.At(0)->ProductList.ObjectAt(0);
  const auto station = [](const char* host, const char* ip, const char* mac) {
    auto client = std::make_unique<WorkstationEntry>();
    client->HostName = host;
    client->IP = ip;
    client->MAC = mac;
    return client;
  };
  // Seated workstations show as "connected" and pending ones as "requesting". The lower-case MAC
  // here still finds the note.
  product.SeatList.Append("127.0.0.2", station("PC-1", "127.0.0.2", "aa-bb-cc-dd-ee-01"));
  product.PendingList.Append("127.0.0.3", station("PC-2", "127.0.0.3", "AA-BB-CC-DD-EE-02"));
  const PoolView view = BuildPoolView(pools_, 0, nullptr, &notes_);
  EXPECT_EQ(view.products[0].connected[0].noteUtf8, "张伟，造价部");
  const Json status = StatusJson({}, {view}, TimeBase::Now());
  const Json& qd = status["pools"][0]["products"][0];
  EXPECT_EQ(qd["connected"][0]["note"], "张伟，造价部");
  // PC-2's MAC has no note, so its entry has no "note" key at all rather than an empty one.
  EXPECT_FALSE(qd["requesting"][0].contains("note"));

  // Kept in the database: a new reader finds it; an empty note removes it there too.
  WorkstationNotes reread;
  ASSERT_TRUE(reread.Open(home_.HistoryFile()));
  EXPECT_EQ(reread.Find("AA-BB-CC-DD-EE-01"), "张伟，造价部");
  // Written without dividers, the MAC normalises to the same key. A note of spaces only counts as
  // empty and deletes the stored note.
  ASSERT_TRUE(edit_.SetNote("AABBCCDDEE01", "  ", "web:127.0.0.1", key));
  EXPECT_EQ(notes_.Find("AA-BB-CC-DD-EE-01"), "");
  ASSERT_TRUE(reread.Open(home_.HistoryFile()));
  EXPECT_TRUE(reread.All().empty());
  EXPECT_THAT(logged_.str(), HasSubstr("web:127.0.0.1 removed the note of AA-BB-CC-DD-EE-01"));
}

// Every refusal is kUsage. None stores a note or calls the change callback.
TEST_F(WebSettingsEditTest, NotesRefuseWhatTheyCannotKeep) {
  std::string key;
  const struct {
    const char* name;
    std::string mac;
    std::string note;
    ErrorCode code;
  } cases[] = {
      {.name = "no MAC", .mac = "PC-1", .note = "x", .code = ErrorCode::kUsage},
      {.name = "a line break",
       .mac = "AA-BB-CC-DD-EE-01",
       .note = "a\nb",
       .code = ErrorCode::kUsage},
      {.name = "too long",
       .mac = "AA-BB-CC-DD-EE-01",
       .note = std::string(kMaxHintCharacters + 1, 'x'),
       .code = ErrorCode::kUsage},
      {.name = "not UTF-8", .mac = "AA-BB-CC-DD-EE-01", .note = "\xff", .code = ErrorCode::kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same `key` string is reused across cases. Only the returned code is checked.
    EXPECT_EQ(edit_.SetNote(c.mac, c.note, "ctl:alice", key).code(), c.code);
  }
  EXPECT_TRUE(notes_.All().empty());
  EXPECT_EQ(notesChanged_, 0);

  // Without the history database (the history is off) no note can be kept.
  WorkstationNotes closed;
  // `closed` was never opened, and the change callback is null.
  WebSettingsEdit withoutHistory{home_.Config(), pools_, closed, log_, nullptr};
  EXPECT_EQ(withoutHistory.SetNote("AA-BB-CC-DD-EE-01", "x", "ctl:alice", key).code(),
            ErrorCode::kWriteFailed);
}

}  // namespace
}  // namespace kv
