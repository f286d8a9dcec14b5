// The keyed list: an ordered sequence of entries, each a key text and an optional owned object.
// Entries keep insertion order and keys may repeat; a lookup by key returns the first entry whose
// key matches ignoring letter case (ASCII letters outside GBK double-byte characters, the one
// folding rule of TextUtil.h). Every collection of the model is one.
// A list that may grow with the number of workstations (a product's requesting and connected
// hosts) counts its keys in an index (IndexKeys): a key it does not hold is then found missing
// at once, and one it holds once is looked for from the end, where recent entries are. Keys of
// an indexed list are never changed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/TextUtil.h"
#include "model/FlatHashIndex.h"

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

  // Keeps a count of the keys from now on (see above).
  void IndexKeys() {
    index_ = std::make_unique<KeyIndex>();
    for (const auto& entry : entries_) Tally(entry.key, +1);
  }

  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }

  // Position of the first entry whose key matches ignoring letter case, or -1.
  int IndexOf(std::string_view key) const {
    if (index_) {
      const std::uint32_t* count = index_->Find(FoldedHash(key), kAny);
      if (count == nullptr) return -1;
      // Held once: the last match is the first.
      if (*count == 1) {
        for (std::size_t i = entries_.size(); i-- > 0;) {
          if (EqualsIgnoringAsciiCaseGbk(entries_[i].key, key)) return static_cast<int>(i);
        }
        return -1;  // another key of the same hash
      }
    }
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
    if (index_) Tally(key, +1);
    entries_.push_back({std::move(key), std::move(object)});
    return entries_.back().object.get();
  }
  void AppendKey(std::string key) {
    if (index_) Tally(key, +1);
    entries_.push_back({std::move(key), nullptr});
  }

  Entry& operator[](int index) { return entries_[static_cast<std::size_t>(index)]; }
  const Entry& operator[](int index) const { return entries_[static_cast<std::size_t>(index)]; }
  T* ObjectAt(int index) const { return entries_[static_cast<std::size_t>(index)].object.get(); }
  const std::string& KeyAt(int index) const {
    return entries_[static_cast<std::size_t>(index)].key;
  }

  // Removes the entry and hands its object to the caller.
  std::unique_ptr<T> Take(int index) {
    auto object = std::move(entries_[static_cast<std::size_t>(index)].object);
    if (index_) Tally(entries_[static_cast<std::size_t>(index)].key, -1);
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
        if (index_) Tally(entries_[i].key, -1);
        continue;
      }
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    const int removed = static_cast<int>(entries_.size() - kept);
    entries_.resize(kept);
    return removed;
  }

  // Frees every object and leaves each entry without one.
  void ClearObjects() {
    for (auto& entry : entries_) entry.object.reset();
  }
  void Clear() {
    entries_.clear();
    if (index_) index_->Clear();
  }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  // Folded key hash -> how many entries have a key of that hash (one count per hash).
  using KeyIndex = FlatHashIndex<std::uint32_t>;
  static constexpr auto kAny = [](std::uint32_t) { return true; };

  void Tally(std::string_view key, int change) {
    const std::uint64_t hash = FoldedHash(key);
    std::uint32_t* count = index_->Find(hash, kAny);
    if (change > 0) {
      if (count != nullptr) {
        ++*count;
      } else {
        index_->Insert(hash, 1);
      }
    } else if (count != nullptr) {
      // A count of zero would read as a free slot: the last one takes the entry out.
      if (*count == 1) {
        index_->Erase(hash, kAny);
      } else {
        --*count;
      }
    }
  }

  std::vector<Entry> entries_;
  std::unique_ptr<KeyIndex> index_;
};

using CodeList = KeyedList<NoObject>;

}  // namespace kv
