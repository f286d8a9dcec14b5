// A table for one registry call's own bookkeeping (which products or pairs a message named, and
// what was found for each). A message names one key or a few as a rule: those are searched in
// order, in memory the thread keeps from one call to the next, so that such a call neither
// allocates nor builds a hash table. Past kLinear keys an index of their hashes takes over, so
// that a forged message's thousands of keys still cost linear work; a table that grew that large
// gives its memory back when the call ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/TextUtil.h"
#include "model/FlatHashIndex.h"

namespace kv {

template <typename Key, typename Value>
class CallTable {
 public:
  // The value under `key` (hashed to `hash` by the caller), and whether it was added by this
  // call, as Value{}. The pointer lasts until the next FindOrAdd.
  template <typename KeyView>
  std::pair<Value*, bool> FindOrAdd(const KeyView& key, std::uint64_t hash) {
    if (size_ > kLinear) {
      if (std::uint32_t* at =
              index_.Find(hash, [&](std::uint32_t i) { return entries_[i - 1].key == key; })) {
        return {&entries_[*at - 1].value, false};
      }
    } else {
      for (std::size_t i = 0; i < size_; ++i) {
        if (hashes_[i] == hash && entries_[i].key == key) return {&entries_[i].value, false};
      }
    }
    Add(key, hash);
    return {&entries_[size_ - 1].value, true};
  }

  // Calls visit(key, value) for every entry, in the order they were added.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (std::size_t i = 0; i < size_; ++i) visit(entries_[i].key, entries_[i].value);
  }

  std::size_t Size() const { return size_; }
  // Memory that the text keys of the table's entries hold, kept ones included.
  std::size_t KeyBytes() const {
    std::size_t bytes = 0;
    if constexpr (std::is_same_v<Key, std::string>) {
      for (const Entry& entry : entries_) bytes += entry.key.capacity();
    }
    return bytes;
  }

  // Empties the table. The memory of a usual call's entries stays for the next call; that of a
  // large one goes, as does that of a long text key.
  void Clear() {
    if constexpr (std::is_same_v<Key, std::string>) {
      for (std::size_t i = 0; i < size_; ++i) ClearKeepingAtMost(entries_[i].key, kKeptKeyBytes);
    }
    size_ = 0;
    index_.Clear();
    if (entries_.size() > kKeptEntries) {
      entries_ = {};
      hashes_ = {};
    }
  }

 private:
  struct Entry {
    Key key{};
    Value value{};
  };
  static constexpr std::size_t kLinear = 8;
  static constexpr std::size_t kKeptEntries = 64;
  static constexpr std::size_t kKeptKeyBytes = 64;

  template <typename KeyView>
  void Add(const KeyView& key, std::uint64_t hash) {
    if (size_ == entries_.size()) {
      entries_.emplace_back();
      hashes_.push_back(0);
    }
    Entry& entry = entries_[size_];
    entry.key = key;  // a kept text keeps its memory
    entry.value = Value{};
    hashes_[size_] = hash;
    ++size_;
    if (size_ == kLinear + 1) {
      for (std::size_t i = 0; i < size_; ++i) {
        index_.Insert(hashes_[i], static_cast<std::uint32_t>(i + 1));
      }
    } else if (size_ > kLinear + 1) {
      index_.Insert(hash, static_cast<std::uint32_t>(size_));
    }
  }

  std::vector<Entry> entries_;  // the first size_ are in use
  std::vector<std::uint64_t> hashes_;
  std::size_t size_ = 0;
  FlatHashIndex<std::uint32_t> index_;  // positions + 1, past kLinear entries only
};

// The thread's kept table for one call (emptied when the last call ended), or a table of the call's
// own when a call of the same kind is already under way on this thread (one that a signal of the
// registry started).
template <typename Table>
class CallTableLease {
 public:
  CallTableLease() : kept_(!Slot().busy) {
    if (kept_) Slot().busy = true;
  }
  ~CallTableLease() {
    if (!kept_) return;
    Slot().table.Clear();
    Slot().busy = false;
  }
  CallTableLease(const CallTableLease&) = delete;
  CallTableLease& operator=(const CallTableLease&) = delete;

  Table& Get() { return kept_ ? Slot().table : own_; }
  Table* operator->() { return &Get(); }

 private:
  struct KeptSlot {
    Table table;
    bool busy = false;
  };
  static KeptSlot& Slot() {
    thread_local KeptSlot slot;
    return slot;
  }

  bool kept_;
  Table own_;  // an empty table holds no memory
};

}  // namespace kv
