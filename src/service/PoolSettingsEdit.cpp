/*
 * Reads and edits one pool's stored password, MAC allow-list and caption. Every edit first calls
 * Read to resolve the pool, which fails with kNotFound and lists the known ids. It then writes
 * through the ConfigStore and calls Read again, so that `after` shows what is now stored. On a
 * failure `after` holds the settings as they were before the edit, and `done` is set only once a
 * change is written or found unnecessary. Apply chooses the edit from a PoolSettingsChange.
 */
#include "service/PoolSettingsEdit.h"

#include <algorithm>
#include <optional>

#include "core/ConfigStore.h"
#include "core/MacAddress.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "model/PoolInventory.h"
#include "model/Records.h"

namespace kv {
namespace {

// Used only in error messages: the ids in UTF-8, joined by ", ", or "none" when the inventory has
// no pool.
std::string PoolIds(const PoolInventory& pools) {
  std::string ids;
  for (const auto& entry : pools.PoolList) {
    if (!entry.object) continue;
    if (!ids.empty()) ids += ", ";
    ids += GbkToUtf8(entry.object->PoolId);
  }
  return ids.empty() ? std::string("none") : ids;
}

// The stored MAC texts of the pool, in file order.
std::vector<std::string> StoredMacs(const ConfigSnapshot& snapshot, const std::string& poolId) {
  std::vector<std::string> lines;
  snapshot.ReadMacList(poolId, lines);
  std::vector<std::string> macs;
  macs.reserve(lines.size());
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    // Takes the text after the first '=', or the whole line when there is none, and trims it. For
    // example, "m1= 00-1A-2B-3C-4D-5E " gives "00-1A-2B-3C-4D-5E". Lines left empty are dropped.
    const std::string value(Trim(equals == std::string::npos ? line : line.substr(equals + 1)));
    if (!value.empty()) macs.push_back(value);
  }
  return macs;
}

// Whether a listed entry names `mac`: the same address, or (an entry that is no address) the
// same text, letter case ignored.
bool Names(const std::string& entry, const std::string& mac) {
  return MacEntryAdmits(entry, mac) || EqualsIgnoreCase(entry, mac);
}

}  // namespace

Status PoolSettingsEdit::Read(const std::string& poolId, PoolSettings& settings) const {
  // The id is trimmed before the lookup; later steps use pool->PoolId, the inventory's spelling.
  const PoolRecord* pool = pools_.PoolList.Find(std::string(Trim(poolId)));
  if (pool == nullptr) {
    return Status::Error(ErrorCode::kNotFound, "no pool with id \"" + GbkToUtf8(poolId) +
                                                   "\"; pools: " + PoolIds(pools_));
  }
  // One snapshot serves both the password check and the MAC list, so they come from the same read.
  // Only whether a password is stored is exposed, never its value.
  const ConfigSnapshot snapshot = config_.Snapshot();
  settings = PoolSettings{.poolId = pool->PoolId,
                          .caption = pool->Caption,
                          .hasPassword = !snapshot.ServerPassword(pool->PoolId).empty(),
                          .macs = StoredMacs(snapshot, pool->PoolId)};
  return {};
}

std::vector<PoolSettings> PoolSettingsEdit::ReadAll() const {
  std::vector<PoolSettings> all;
  for (const auto& entry : pools_.PoolList) {
    if (!entry.object) continue;
    PoolSettings settings;
    // A pool whose Read fails is left out rather than failing the whole list.
    if (Read(entry.object->PoolId, settings)) all.push_back(std::move(settings));
  }
  return all;
}

Status PoolSettingsEdit::SetPassword(const std::string& poolId, const std::string& password,
                                     PoolSettings& after, std::string& done) {
  if (Status found = Read(poolId, after); !found) return found;
  const std::string trimmed(Trim(password));
  // The id written is after.poolId, the inventory's spelling, not the text the caller typed.
  if (Status written = config_.WriteServerPassword(after.poolId, trimmed); !written) {
    return written;
  }
  done = trimmed.empty() ? "password removed" : "password set";
  return Read(after.poolId, after);
}

Status PoolSettingsEdit::EditMacList(const std::string& poolId, MacListEdit edit,
                                     const std::string& mac, PoolSettings& after,
                                     std::string& done) {
  if (Status found = Read(poolId, after); !found) return found;
  // The new list is built from after.macs as read from the file, so the edit is refused when the
  // settings file cannot be read.
  if (config_.Snapshot().FailsClosed()) {
    return Status::Error(ErrorCode::kSettingsUnreadable,
                         "the settings file " + config_.FilePath().string() + " cannot be read");
  }
  const std::string typed(Trim(mac));
  // Adding needs a valid address; removing falls back to the typed text, so that hand-typed
  // entries which are no address can still be removed.
  const std::optional<std::string> normalized = NormalizedMac(typed);
  std::vector<std::string> macs = after.macs;
  if (edit == MacListEdit::kAdd) {
    if (!normalized) {
      return Status::Error(ErrorCode::kUsage,
                           "\"" + GbkToUtf8(typed) +
                               "\" is no MAC address: give six pairs of hexadecimal digits, such "
                               "as 00-1A-2B-3C-4D-5E");
    }
    done = "mac add " + *normalized;
    // Matching uses Names, so an entry stored in another spelling of the same address counts as
    // listed. In that case nothing is written and success is returned.
    if (std::any_of(macs.begin(), macs.end(),
                    [&](const std::string& entry) { return Names(entry, *normalized); })) {
      done += " (already listed)";
      return {};
    }
    macs.push_back(*normalized);
  } else {
    const std::string& named = normalized ? *normalized : typed;
    // Only the first matching entry is removed; any further duplicates stay in the list.
    const auto listed = std::find_if(macs.begin(), macs.end(),
                                     [&](const std::string& entry) { return Names(entry, named); });
    if (listed == macs.end()) {
      return Status::Error(ErrorCode::kNotFound, "\"" + GbkToUtf8(typed) +
                                                     "\" is not in the MAC allow-list of pool " +
                                                     GbkToUtf8(after.poolId));
    }
    // Reports the entry as it was stored, which may differ from what was typed.
    done = "mac remove " + GbkToUtf8(*listed);
    macs.erase(listed);
  }
  // The whole list is written back in file order, with an added address at the end.
  if (Status written = config_.WriteMacList(after.poolId, macs); !written) return written;
  return Read(after.poolId, after);
}

Status PoolSettingsEdit::SetCaption(const std::string& poolId, const std::string& caption,
                                    PoolSettings& after, std::string& done) {
  if (Status found = Read(poolId, after); !found) return found;
  const std::string trimmed(Trim(caption));
  SettingsChange change;
  // The caption goes to the store as a SettingsChange applied in one step; the inventory is
  // touched only after that succeeds.
  CaptionSection::Write(change, after.poolId, trimmed);
  if (Status written = config_.Apply(change); !written) return written;
  if (!trimmed.empty()) {
    // Only a non-empty caption is put in force at once. An empty one leaves the current caption in
    // memory, so the Read below still reports it.
    pools_.PoolList.Find(after.poolId)->Caption = trimmed;
    done = "caption \"" + GbkToUtf8(trimmed) + "\"";
  } else {
    done = "caption removed (the default caption from the next start)";
  }
  return Read(after.poolId, after);
}

Status PoolSettingsEdit::Apply(const PoolSettingsChange& change, PoolSettings& after,
                               std::string& done) {
  switch (change.kind) {
    case PoolSettingsChange::Kind::kPassword:
      return SetPassword(change.poolId, change.value, after, done);
    case PoolSettingsChange::Kind::kMacAdd:
      return EditMacList(change.poolId, MacListEdit::kAdd, change.value, after, done);
    case PoolSettingsChange::Kind::kMacRemove:
      return EditMacList(change.poolId, MacListEdit::kRemove, change.value, after, done);
    case PoolSettingsChange::Kind::kCaption:
      return SetCaption(change.poolId, change.value, after, done);
  }
  // Reached only for a Kind value outside the four the switch handles.
  return Status::Error(ErrorCode::kUsage, "unknown settings change");
}

}  // namespace kv
