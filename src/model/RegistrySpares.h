// Spare objects of the client registry: client records, connection contexts, pool holders,
// claims and host entries that a leaving workstation freed, emptied and kept for the next one.
// A workstation that comes and goes then reuses their memory (the texts, the lists) instead of
// a dozen allocations and frees each time. At most kKeep of each kind are kept, and a spare
// keeps no more memory than a usual workstation's records take: a longer text or list is freed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "model/DataType.h"

namespace kv {

class RegistrySpares {
 public:
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer sees a freed record used only if it is freed for real.
  static constexpr std::size_t kKeep = 0;
#else
  static constexpr std::size_t kKeep = 64;
#endif
  // Capacity kept in a spare's text (bytes) and list (entries).
  static constexpr std::size_t kKeptText = 64;
  static constexpr std::size_t kKeptEntries = 8;

  // Room for every spare is taken at once: keeping one never allocates.
  RegistrySpares();

  // An empty object, a spare when there is one; equal to a newly made one in every field.
  std::unique_ptr<TClientInfo> Record() { return Take(records_); }
  std::unique_ptr<TIndyContext> Context() { return Take(contexts_); }
  std::unique_ptr<TLockBaseInfo> Holder() { return Take(holders_); }
  std::unique_ptr<TProduceBaseInfo> Claim() { return Take(claims_); }
  std::unique_ptr<TClientBaseInfo> HostEntry() { return Take(hostEntries_); }

  // Empties the object, and what it owns, and keeps it while there is room; frees it otherwise.
  void Keep(std::unique_ptr<TClientInfo> record);
  void Keep(std::unique_ptr<TIndyContext> context);
  void Keep(std::unique_ptr<TLockBaseInfo> holder);
  void Keep(std::unique_ptr<TProduceBaseInfo> claim);
  void Keep(std::unique_ptr<TClientBaseInfo> entry);

  std::size_t KeptRecords() const { return records_.size(); }

 private:
  template <typename T>
  static std::unique_ptr<T> Take(std::vector<std::unique_ptr<T>>& kept) {
    if (kept.empty()) return std::make_unique<T>();
    std::unique_ptr<T> object = std::move(kept.back());
    kept.pop_back();
    return object;
  }
  template <typename T>
  static bool HasRoom(const std::vector<std::unique_ptr<T>>& kept) {
    return kept.size() < kKeep;
  }

  // Frees each object of the list into the spares, then empties the list.
  template <typename T>
  void KeepObjectsOf(KeyedList<T>& list);

  std::vector<std::unique_ptr<TClientInfo>> records_;
  std::vector<std::unique_ptr<TIndyContext>> contexts_;
  std::vector<std::unique_ptr<TLockBaseInfo>> holders_;
  std::vector<std::unique_ptr<TProduceBaseInfo>> claims_;
  std::vector<std::unique_ptr<TClientBaseInfo>> hostEntries_;
};

}  // namespace kv
