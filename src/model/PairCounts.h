// Counts per text key, for a table that holds a key or two as a rule and may hold thousands: up
// to kListed keys are a short list, searched in turn; beyond that the keys move to a hash table,
// so that no lookup walks more than kListed of them. A count that falls to zero takes its key
// out. Ten thousand hosts hold one each: the short list costs a third of a hash table's memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv {

class PairCounts {
 public:
  static constexpr std::size_t kListed = 8;

  int Count(std::string_view key) const {
    if (hashed_) {
      const auto found = hashed_->find(std::string(key));
      return found == hashed_->end() ? 0 : found->second;
    }
    const auto found = Listed(key);
    return found == listed_.end() ? 0 : found->second;
  }

  // Adds `delta` (which may be negative) to the count of `key`.
  void Add(std::string_view key, int delta) {
    if (hashed_) {
      const auto [at, added] = hashed_->try_emplace(std::string(key), 0);
      at->second += delta;
      if (at->second <= 0) hashed_->erase(at);
      return;
    }
    if (auto found = Listed(key); found != listed_.end()) {
      found->second += delta;
      if (found->second <= 0) {
        *found = std::move(listed_.back());
        listed_.pop_back();
      }
      return;
    }
    if (delta <= 0) return;
    if (listed_.size() < kListed) {
      listed_.emplace_back(std::string(key), delta);
      return;
    }
    hashed_ = std::make_unique<std::unordered_map<std::string, int>>(
        std::make_move_iterator(listed_.begin()), std::make_move_iterator(listed_.end()));
    std::vector<std::pair<std::string, int>>().swap(listed_);
    hashed_->emplace(std::string(key), delta);
  }

  // Takes `key` out, whatever its count.
  void Erase(std::string_view key) { Add(key, -Count(key)); }

  void Clear() {
    std::vector<std::pair<std::string, int>>().swap(listed_);
    hashed_.reset();
  }

  // As Clear, but the short list keeps its memory for the keys to come.
  void ClearKeepingList() {
    listed_.clear();
    hashed_.reset();
  }

  // Every key and its count, in key order.
  std::map<std::string, int> Sorted() const {
    if (hashed_) return {hashed_->begin(), hashed_->end()};
    return {listed_.begin(), listed_.end()};
  }

 private:
  std::vector<std::pair<std::string, int>>::iterator Listed(std::string_view key) {
    return std::find_if(listed_.begin(), listed_.end(),
                        [key](const auto& entry) { return entry.first == key; });
  }
  std::vector<std::pair<std::string, int>>::const_iterator Listed(std::string_view key) const {
    return std::find_if(listed_.begin(), listed_.end(),
                        [key](const auto& entry) { return entry.first == key; });
  }

  std::vector<std::pair<std::string, int>> listed_;
  std::unique_ptr<std::unordered_map<std::string, int>> hashed_;
};

}  // namespace kv
