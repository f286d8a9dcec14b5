// What the history tests share besides the program folder of support/ProgramHome.h: local times
// in a fixed zone, event builders, and a database written through HistoryLog.
//
// Every test of this folder runs in China Standard Time (UTC+8, no daylight saving), whatever
// the machine's zone, so local dates and times read the same everywhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "history/HistoryEvent.h"
#include "support/ProgramHome.h"

namespace kv::test {

// "2026-12-01 08:00" (or any form ParseHistoryTime reads) in the test zone.
SystemTime Local(const std::string& text);

HistoryEvent Event(HistoryKind kind, const std::string& localTime, const std::string& pool,
                   const std::string& product, const std::string& computer, const std::string& ip,
                   RefusalReason reason = RefusalReason::kNone);

// Writes the events through a HistoryLog and closes it.
void WriteHistory(const std::filesystem::path& file, const std::vector<HistoryEvent>& events);

// Every row as "kind|reason|pool|product|computer|ip|mac", in insertion order.
std::vector<std::string> ReadRows(const std::filesystem::path& file);

// The answer of PRAGMA integrity_check ("ok" for a sound database).
std::string IntegrityCheck(const std::filesystem::path& file);

}  // namespace kv::test
