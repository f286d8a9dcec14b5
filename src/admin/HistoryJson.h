// The history database read for the web page: the JSON bodies of its event table, CSV
// download, usage charts and refusal chart (shapes in web/WebBackend.h). Opens the database
// read-only for each read, so the writer thread of the service is never held up.
#pragma once

#include <filesystem>

#include "web/WebBackend.h"

namespace kv {

HistoryReply HistoryEventsJson(const std::filesystem::path& database,
                               const HistoryRequest& request);
HistoryReply HistoryCsvJson(const std::filesystem::path& database, const HistoryRequest& request);
HistoryReply UsageJson(const std::filesystem::path& database, UsageSpan span);
HistoryReply RefusalsJson(const std::filesystem::path& database, int days);

}  // namespace kv
