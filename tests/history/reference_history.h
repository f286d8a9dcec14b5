// The figures as the history computed them before seat sessions were stored: every seat event
// from the first one read and paired in memory, seats counted on a timeline of them. Kept here
// to check that the stored sessions give the same reports and charts on the same events.
#pragma once

#include <vector>

#include "history/HistoryQuery.h"

namespace kv::test {

// `events`: every event of the database, in the order of (time, id).
HistoryReport ReferenceReport(const std::vector<HistoryEvent>& events, const HistoryFilter& filter,
                              std::size_t topHosts);
std::vector<UsageSeries> ReferenceUsage(const std::vector<HistoryEvent>& events,
                                        const HistoryFilter& filter, SeriesBucket bucket);
std::vector<RefusalDay> ReferenceRefusalsPerDay(const std::vector<HistoryEvent>& events,
                                                const HistoryFilter& filter);

}  // namespace kv::test
