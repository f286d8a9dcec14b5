/*
 * Applies the pool and note edits made from the web page. Each pool edit first finds the pool
 * through FindPool, then writes through ConfigStore, then logs one line under the actor, and
 * finally puts the page's reply in `done`. The MAC edit reads the pool's current list, changes it
 * in memory and writes the whole list back. Notes go to WorkstationNotes, keyed by the normalised
 * MAC text. The notesChanged callback runs only after a note was stored.
 */
#include "service/WebSettingsEdit.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/HintText.h"
#include "core/MacAddress.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "model/Records.h"

namespace kv {
namespace {

// The window's own words for a MAC that is not one.
constexpr const char* kBadMac = "MAC地址格式不正确，应为六组十六进制数，如00-1A-2B-3C-4D-5E!";

// Sets a logged caption or note off from the surrounding words, so an empty caption shows as "".
std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }

}  // namespace

WebSettingsEdit::WebSettingsEdit(ConfigStore& config, const PoolInventory& pools,
                                 WorkstationNotes& notes, EventLog& log,
                                 std::function<void()> notesChanged)
    : config_(config),
      pools_(pools),
      notes_(notes),
      log_(log),
      notesChanged_(std::move(notesChanged)) {}

// The UTF-8 name is converted to GBK and trimmed before the lookup. On a miss, `status` becomes
// kNotFound naming the pool as given and null is returned; on a hit, `status` is left as it was.
const PoolRecord* WebSettingsEdit::FindPool(const std::string& pool, Status& status) const {
  const PoolRecord* found = pools_.FindPool(Trim(Utf8ToGbk(pool)));
  if (found == nullptr) status = Status::Error(ErrorCode::kNotFound, "没有服务 " + pool);
  return found;
}

// The values of the pool's MAC section in file order, blanks trimmed, empty ones left out.
std::vector<std::string> WebSettingsEdit::MacList(const std::string& gbkPoolId) const {
  std::vector<std::string> lines;
  config_.ReadMacList(gbkPoolId, lines);
  std::vector<std::string> macs;
  for (const std::string& line : lines) {
    // A line without '=' yields an empty value and is dropped. For "1=00-1A-2B-3C-4D-5E" the value
    // is everything after the first '='.
    const std::size_t equals = line.find('=');
    const std::string_view value =
        Trim(equals == std::string::npos ? std::string_view()
                                         : std::string_view(line).substr(equals + 1));
    if (!value.empty()) macs.emplace_back(value);
  }
  return macs;
}

Json WebSettingsEdit::PoolSettings() const {
  // One snapshot serves every pool, so all captions and password flags come from the same
  // configuration state.
  const ConfigSnapshot snapshot = config_.Snapshot();
  Json pools = Json::array();
  for (int i = 0; i < pools_.Count(); ++i) {
    const PoolRecord* pool = pools_.At(i);
    // Null slots are skipped, so the array can be shorter than Count().
    if (pool == nullptr) continue;
    std::string caption = snapshot.Caption(pool->PoolId);
    if (caption.empty()) caption = pool->Caption;
    Json macs = Json::array();
    for (const std::string& mac : MacList(pool->PoolId)) macs.push_back(GbkToUtf8(mac));
    pools.push_back({{"id", GbkToUtf8(pool->PoolId)},
                     {"caption", GbkToUtf8(caption)},
                     {"hasPassword", !snapshot.ServerPassword(pool->PoolId).empty()},
                     {"macs", std::move(macs)}});
  }
  return Json{{"pools", std::move(pools)}};
}

Status WebSettingsEdit::SetCaption(const std::string& pool, const std::string& caption,
                                   const std::string& actor, std::string& done) {
  Status status;
  const PoolRecord* found = FindPool(pool, status);
  if (found == nullptr) return status;
  // The caption is trimmed in UTF-8 before conversion; an all-blank caption is written as empty.
  const std::string text(Trim(caption));
  SettingsChange change;
  CaptionSection::Write(change, found->PoolId, Utf8ToGbk(text));
  // The log line and `done` follow only a successful Apply; on failure ConfigStore's status is
  // returned as it is.
  if (status = config_.Apply(change); !status) return status;
  log_.Write(actor, "administrator " + actor + " set the caption of pool " +
                        GbkToUtf8(found->PoolId) + " to " + Quoted(text));
  // `done` tells the administrator the caption is saved and takes effect only after the service
  // program restarts.
  done = "服务名称已保存。重启服务程序，设置才能生效！";
  return {};
}

Status WebSettingsEdit::SetPassword(const std::string& pool, const std::string& password,
                                    const std::string& actor, std::string& done) {
  Status status;
  const PoolRecord* found = FindPool(pool, status);
  if (found == nullptr) return status;
  // Unlike the caption, the password is trimmed after conversion to GBK and written through
  // WriteServerPassword rather than a SettingsChange. An all-blank password becomes empty.
  const std::string gbk(Trim(Utf8ToGbk(password)));
  if (status = config_.WriteServerPassword(found->PoolId, gbk); !status) return status;
  const std::string poolId = GbkToUtf8(found->PoolId);
  log_.Write(actor,
             "administrator " + actor +
                 (gbk.empty() ? " removed the password of pool " : " set the password of pool ") +
                 poolId);
  done = gbk.empty() ? "服务 " + poolId + " 的密码已取消" : "服务 " + poolId + " 的密码已保存";
  return {};
}

Status WebSettingsEdit::EditMacList(const std::string& pool, MacListAction action,
                                    const std::string& mac, const std::string& actor,
                                    std::string& done) {
  Status status;
  const PoolRecord* found = FindPool(pool, status);
  if (found == nullptr) return status;
  // FindPool runs first, so an unknown pool is reported even when the MAC is also bad.
  const std::optional<MacAddress> address = ParseMacAddress(Trim(mac));
  if (!address) return Status::Error(ErrorCode::kUsage, kBadMac);
  // The normalised text is what is stored, matched and logged, whatever form the page sent.
  const std::string text = MacText(*address);
  const std::string poolId = GbkToUtf8(found->PoolId);
  std::vector<std::string> macs = MacList(found->PoolId);
  // Entries are matched by MacEntryAdmits, not by equal text. The same predicate decides both the
  // duplicate check and which entries a removal drops.
  const auto names = [&](const std::string& entry) { return MacEntryAdmits(entry, text); };
  if (action == MacListAction::kAdd) {
    // A duplicate add returns success, with `done` saying the address is already listed; nothing
    // is written or logged.
    if (std::any_of(macs.begin(), macs.end(), names)) {
      done = "MAC地址 " + text + " 已在服务 " + poolId + " 的列表中";
      return {};
    }
    macs.push_back(text);
  } else {
    // remove_if keeps the non-matching entries in order at the front, so every matching entry
    // goes. If `kept` is the end, nothing matched, as when removing an address that names neither
    // entry of [A, B].
    const auto kept = std::remove_if(macs.begin(), macs.end(), names);
    if (kept == macs.end()) {
      return Status::Error(ErrorCode::kNotFound, "服务 " + poolId + " 的MAC地址列表中没有 " + text);
    }
    macs.erase(kept, macs.end());
  }
  // The whole list is rewritten in this order. The logged count is taken after the change, so a
  // list of 3 plus an add logs "4 entries now".
  if (status = config_.WriteMacList(found->PoolId, macs); !status) return status;
  const bool added = action == MacListAction::kAdd;
  log_.Write(actor, "administrator " + actor + (added ? " added " : " removed ") + text +
                        (added ? " to" : " from") + " the MAC allow-list of pool " + poolId + " (" +
                        std::to_string(macs.size()) + " entries now)");
  done = (added ? "已添加MAC地址 " : "已删除MAC地址 ") + text;
  return {};
}

Status WebSettingsEdit::SetNote(const std::string& mac, const std::string& note,
                                const std::string& actor, std::string& storedMac) {
  // A bad MAC is reported in English with the text as given, unlike EditMacList's message for the
  // page.
  const std::optional<MacAddress> address = ParseMacAddress(Trim(mac));
  if (!address) return Status::Error(ErrorCode::kUsage, "\"" + mac + "\" is not a MAC address");
  const std::string text(Trim(note));
  // The trimmed text is what is checked, so blanks around a note do not count toward
  // kMaxHintCharacters.
  switch (CheckHintText(text)) {
    case HintProblem::kNone:
      break;
    case HintProblem::kTooLong:
      return Status::Error(
          ErrorCode::kUsage,
          "a note is at most " + std::to_string(kMaxHintCharacters) + " characters long");
    case HintProblem::kControlCharacter:
      return Status::Error(ErrorCode::kUsage, "a note cannot hold a control character");
    case HintProblem::kNotUtf8:
      return Status::Error(ErrorCode::kUsage, "the note is not valid UTF-8");
  }
  // `storedMac` is set before the write, so the caller holds the key even when Set fails.
  storedMac = MacText(*address);
  // Set's own error text is kept, but the code becomes kWriteFailed whatever Set reported.
  if (const Status status = notes_.Set(*address, text, actor, std::chrono::system_clock::now());
      !status) {
    return Status::Error(ErrorCode::kWriteFailed, "the note was not stored: " + status.error());
  }
  log_.Write(actor, "administrator " + actor +
                        (text.empty() ? " removed the note of " + storedMac
                                      : " set the note of " + storedMac + " to " + Quoted(text)));
  // Runs only after a stored and logged change; an empty callback is skipped.
  if (notesChanged_) notesChanged_();
  return {};
}

}  // namespace kv
