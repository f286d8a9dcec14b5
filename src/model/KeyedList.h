// The keyed list: an ordered sequence of entries, each a key text and an optional owned object.
// Entries keep insertion order and keys may repeat; a lookup by key returns the first entry whose
// key matches ignoring letter case (ASCII letters outside GBK double-byte characters, the one
// folding rule of TextUtil.h). Every collection of the model is one.
// A list that may grow with the number of workstations (a product's requesting and connected
// hosts) keeps an index of its keys (IndexKeys): each entry's folded hash, and how many entries
// have each hash. A key it does not hold is then found missing at once, one it holds once is
// looked for from the end, where recent entries are, and a search compares hashes before texts.
// Keys of an indexed list are never changed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/TextUtil.h"
#include "model/HashMap.h"

namespace kv {

// The object type of lists that hold keys only (codes without objects).
struct NoObject {};

template <typename T>
class KeyedList {
 public:
  struct Entry {
    std::string key;
    std::unique_ptr<T> object;  // may be empty
  };

  KeyedList() = default;
  KeyedList(const KeyedList&) = delete;
  KeyedList& operator=(const KeyedList&) = delete;
  KeyedList(KeyedList&&) noexcept = default;
  KeyedList& operator=(KeyedList&&) noexcept = default;

  // Keeps an index of the keys from now on (see above).
  void IndexKeys() {
    index_ = std::make_unique<KeyIndex>();
    for (const auto& entry : entries_) Indexed(entry.key);
  }

  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  // Entries the list holds memory for.
  std::size_t Capacity() const { return entries_.capacity(); }

  // Position of the first entry whose key matches ignoring letter case, or -1.
  int IndexOf(std::string_view key) const {
    if (index_) return IndexedPosition(key);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (EqualsIgnoringAsciiCaseGbk(entries_[i].key, key)) return static_cast<int>(i);
    }
    return -1;
  }
  bool Contains(std::string_view key) const { return IndexOf(key) >= 0; }
  // The object of the first matching entry; null when there is none or it holds no object.
  T* Find(std::string_view key) const {
    const int i = IndexOf(key);
    return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)].object.get();
  }

  T* Append(std::string key, std::unique_ptr<T> object) {
    if (index_) Indexed(key);
    entries_.push_back({std::move(key), std::move(object)});
    return entries_.back().object.get();
  }
  void AppendKey(std::string key) { Append(std::move(key), nullptr); }

  Entry& operator[](int index) { return entries_[static_cast<std::size_t>(index)]; }
  const Entry& operator[](int index) const { return entries_[static_cast<std::size_t>(index)]; }
  T* ObjectAt(int index) const { return entries_[static_cast<std::size_t>(index)].object.get(); }
  const std::string& KeyAt(int index) const {
    return entries_[static_cast<std::size_t>(index)].key;
  }

  // Removes the entry and hands its object to the caller.
  std::unique_ptr<T> Take(int index) {
    auto object = std::move(entries_[static_cast<std::size_t>(index)].object);
    if (index_) {
      Uncount(index_->hashes[static_cast<std::size_t>(index)]);
      index_->hashes.erase(index_->hashes.begin() + index);
    }
    entries_.erase(entries_.begin() + index);
    return object;
  }
  // Removes the entry and frees its object.
  void Erase(int index) { Take(index); }

  // Removes and frees every entry for which `drop(index)` is true, keeping the order of the rest;
  // one pass, however many go. Returns how many went.
  template <typename Drop>
  int EraseWhere(Drop&& drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (drop(static_cast<int>(i))) {
        if (index_) Uncount(index_->hashes[i]);
        continue;
      }
      if (kept != i) {
        entries_[kept] = std::move(entries_[i]);
        if (index_) index_->hashes[kept] = index_->hashes[i];
      }
      ++kept;
    }
    const int removed = static_cast<int>(entries_.size() - kept);
    entries_.resize(kept);
    if (index_) index_->hashes.resize(kept);
    return removed;
  }

  // Frees every object and leaves each entry without one.
  void ClearObjects() {
    for (auto& entry : entries_) entry.object.reset();
  }
  void Clear() {
    entries_.clear();
    if (index_) *index_ = KeyIndex{};
  }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  struct KeyIndex {
    std::vector<std::uint64_t> hashes;             // FoldedHash of each entry's key, in step
    HashMap<std::uint64_t, std::uint32_t> counts;  // hash -> how many entries have it
  };

  int IndexedPosition(std::string_view key) const {
    const std::uint64_t hash = FoldedHash(key);
    const auto count = index_->counts.find(hash);
    if (count == index_->counts.end()) return -1;
    const std::vector<std::uint64_t>& hashes = index_->hashes;
    auto matches = [&](std::size_t i) {
      return hashes[i] == hash && EqualsIgnoringAsciiCaseGbk(entries_[i].key, key);
    };
    // Held once: the last match is the first.
    if (count->second == 1) {
      for (std::size_t i = hashes.size(); i-- > 0;) {
        if (matches(i)) return static_cast<int>(i);
      }
      return -1;  // another key of the same hash
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (matches(i)) return static_cast<int>(i);
    }
    return -1;
  }

  // Indexes a key that is about to be appended.
  void Indexed(std::string_view key) {
    const std::uint64_t hash = FoldedHash(key);
    index_->hashes.push_back(hash);
    ++index_->counts[hash];
  }

  // One entry of `hash` goes; the last one takes the hash out.
  void Uncount(std::uint64_t hash) {
    const auto count = index_->counts.find(hash);
    if (count != index_->counts.end() && --count->second == 0) index_->counts.erase(count);
  }

  std::vector<Entry> entries_;
  std::unique_ptr<KeyIndex> index_;
};

using CodeList = KeyedList<NoObject>;

}  // namespace kv
