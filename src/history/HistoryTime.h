// Times as administrators write and read them: a point given as a local date or date and time
// ("2026-12-01", "2026-12-01T08:00", "2026-12-01 08:00:30") or as an age before now ("7d",
// "12h", "30m", "45s"); printed in local time. Buckets of the usage series begin at a local
// hour or a local midnight; the planning figures' periods at a local midnight, a Monday's or the
// first of a month's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/HistoryEvent.h"

namespace kv {

// The time `text` names, or nothing when it is not one of the forms above (or out of range).
std::optional<SystemTime> ParseHistoryTime(std::string_view text, SystemTime now);

// "2026-12-01 08:00:05" in local time, for tables.
std::string FormatLocalTime(SystemTime time);
// "2026-12-01T08:00:05+08:00": ISO 8601 in local time with its offset, for CSV.
std::string FormatIsoTime(SystemTime time);

enum class SeriesBucket { kHour, kDay, kWeek, kMonth };

// The start of the local hour, day, week (from Monday) or month that holds `time`, and the start
// of the next one.
SystemTime BucketStart(SystemTime time, SeriesBucket bucket);
SystemTime NextBucket(SystemTime bucketStart, SeriesBucket bucket);
// The name of the bucket that begins at `bucketStart`: "2026-12-01 08:00" (hour), "2026-12-01"
// (day), "2026-W49" (ISO week), "2026-12" (month).
std::string BucketName(SystemTime bucketStart, SeriesBucket bucket);

// Milliseconds since 1970 (UTC), as the database stores times.
std::int64_t ToUnixMillis(SystemTime time);
SystemTime FromUnixMillis(std::int64_t millis);

}  // namespace kv
