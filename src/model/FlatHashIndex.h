// An index from 64-bit hashes to small values (counts, pointers), held in one array: no
// allocation per entry, and a lookup reads one run of neighbouring slots. Several values may
// share a hash; a lookup tells them apart with a predicate on the value. A value equal to V{}
// marks a free slot, so it is never stored.
// Open addressing with linear probing, at most half full; an erase shifts the rest of its run
// back, so no slot is ever marked deleted and runs stay short. A large table halves when it falls
// below an eighth full, so that a burst of entries that went gives its memory back; a small one
// keeps its size, so that a count that swings to and fro never makes it resize over and over.
// Pointers to values last until the next Insert or Erase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv {

template <typename V>
class FlatHashIndex {
 public:
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Slots held, used or free.
  std::size_t Slots() const { return slots_.size(); }

  // The first value under `hash` for which `match(value)` is true, or null.
  template <typename Match>
  V* Find(std::uint64_t hash, Match&& match) {
    const std::size_t at = Position(hash, match);
    return at == kNone ? nullptr : &slots_[at].value;
  }
  template <typename Match>
  const V* Find(std::uint64_t hash, Match&& match) const {
    const std::size_t at = Position(hash, match);
    return at == kNone ? nullptr : &slots_[at].value;
  }

  // Adds `value` (never V{}) under `hash`, beside any that the hash holds already.
  void Insert(std::uint64_t hash, V value) {
    if (2 * (size_ + 1) > slots_.size()) Resize(slots_.empty() ? kMinSlots : 2 * slots_.size());
    Place(hash, std::move(value));
    ++size_;
  }

  // Removes the first value under `hash` for which `match(value)` is true; false when none is.
  template <typename Match>
  bool Erase(std::uint64_t hash, Match&& match) {
    std::size_t hole = Position(hash, match);
    if (hole == kNone) return false;
    const std::size_t mask = slots_.size() - 1;
    // Each later slot of the run moves into the hole unless its home lies after the hole.
    for (std::size_t next = (hole + 1) & mask; IsUsed(slots_[next]); next = (next + 1) & mask) {
      const std::size_t home = Home(slots_[next].hash);
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        slots_[hole] = std::move(slots_[next]);
        hole = next;
      }
    }
    slots_[hole] = Slot{};
    --size_;
    if (slots_.size() > kKeptSlots && 8 * size_ < slots_.size()) Resize(slots_.size() / 2);
    return true;
  }

  void Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    size_ = 0;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    V value{};
  };
  static constexpr std::size_t kMinSlots = 8;
  static constexpr std::size_t kKeptSlots = 1024;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  static bool IsUsed(const Slot& slot) { return !(slot.value == V{}); }

  // Fibonacci hashing: the high bits of the product depend on every bit of the hash, so hashes
  // that differ only in their high bits still spread.
  std::size_t Home(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  template <typename Match>
  std::size_t Position(std::uint64_t hash, Match& match) const {
    if (size_ == 0) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = Home(hash); IsUsed(slots_[at]); at = (at + 1) & mask) {
      if (slots_[at].hash == hash && match(slots_[at].value)) return at;
    }
    return kNone;
  }

  void Place(std::uint64_t hash, V value) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = Home(hash);
    while (IsUsed(slots_[at])) at = (at + 1) & mask;
    slots_[at] = Slot{hash, std::move(value)};
  }

  void Resize(std::size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t n = slots; n > 1; n /= 2) --shift_;
    for (Slot& slot : old) {
      if (IsUsed(slot)) Place(slot.hash, std::move(slot.value));
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace kv
