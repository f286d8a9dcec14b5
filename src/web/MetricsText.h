// The /metrics page: the status snapshot and the service's counters in the Prometheus text
// exposition format (version 0.0.4), for a monitoring system to scrape.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "web/WebBackend.h"

namespace kv {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const nlohmann::json& status, const ServiceCounters& counters);

// A label value with backslash, double quote and line feed escaped, as the format asks.
std::string EscapeLabelValue(std::string_view value);

}  // namespace kv
