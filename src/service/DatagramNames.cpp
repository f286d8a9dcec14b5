/*
 * Keeps the non-ASCII discovery names of each address in insertion order and returns them for TCP
 * registrations whose names lost characters.
 */
#include "service/DatagramNames.h"

#include "core/TextCodec.h"
#include "service/ComputerName.h"

namespace kv {

void DatagramNames::Remember(const std::string& ip, std::string_view gbkName) {
  if (IsAscii(gbkName)) {
    names_.erase(ip);  // its place in order_ goes when it comes round
    return;
  }
  const auto [entry, added] = names_.insert_or_assign(ip, KeptWorkstationName(gbkName));
  // A replaced name keeps its place in order_.
  if (!added) return;
  order_.push_back(ip);
  // order_ also holds addresses already erased, so it is bounded on its own, at twice kMaxEntries.
  while (names_.size() > kMaxEntries || order_.size() > 2 * kMaxEntries) {
    names_.erase(order_.front());
    order_.pop_front();
  }
}

std::string DatagramNames::NameFor(const std::string& ip, const std::string& tcpName) const {
  const auto found = names_.find(ip);
  if (found == names_.end() || !AgreesApartFromLostCharacters(tcpName, found->second)) {
    return tcpName;
  }
  return found->second;
}

}  // namespace kv
