// The planning figures read for the web page: the table of the last days, weeks or months as
// JSON with a line in words per product for this month, and the same table as CSV with the
// page's Chinese column names (shapes in web/WebBackend.h).
#pragma once

#include <filesystem>
#include <string>

#include "history/PlanningFigures.h"
#include "web/WebBackend.h"

namespace kv {

// `percent`: [Alerts] Percent; `now`: the end of the span.
HistoryReply PlanningJson(const std::filesystem::path& database, ReportPeriod period, int percent,
                          SystemTime now);
HistoryReply PlanningCsvJson(const std::filesystem::path& database, ReportPeriod period,
                             int percent, SystemTime now);

// What one product's figures of this month say, in words: "QD 本月 9 天满员，23 次无空闲席位".
std::string MonthSummaryText(const PlanningRow& row);

// The page's CSV column names, in the order of PlanningCells.
inline constexpr const char* kPlanningColumnsZh[] = {
    "时段",     "服务",           "产品",     "峰值",           "节点数",  "峰值占比",
    "满员天数", "接近满员小时数", "席位小时", "无空闲席位次数", "拒绝次数"};

}  // namespace kv
