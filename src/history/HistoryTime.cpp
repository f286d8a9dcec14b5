#include "history/HistoryTime.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace kv {
namespace {

using std::chrono::seconds;

// An age is at most about ten years: more is a typo, and it keeps the arithmetic in range.
constexpr std::int64_t kMaxAgeSeconds = 10LL * 366 * 24 * 3600;

std::optional<std::int64_t> ParseNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 12 || digits[0] < '0' || digits[0] > '9') {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<SystemTime> ParseAge(std::string_view text, SystemTime now) {
  if (text.size() < 2) return std::nullopt;
  const char unit = text.back();
  const std::int64_t unitSeconds = unit == 'd'   ? 86400
                                   : unit == 'h' ? 3600
                                   : unit == 'm' ? 60
                                   : unit == 's' ? 1
                                                 : 0;
  const auto count = ParseNumber(text.substr(0, text.size() - 1));
  if (unitSeconds == 0 || !count || *count > kMaxAgeSeconds / unitSeconds) return std::nullopt;
  return now - seconds(*count * unitSeconds);
}

// Reads a fixed-width run of digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  return static_cast<int>(*ParseNumber(text.substr(pos, width)));
}

// YYYY-MM-DD, then optionally T or blank and HH:MM, then optionally :SS; local time.
std::optional<SystemTime> ParseDate(std::string_view text) {
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (text.size() > 10) {
    const auto h = Digits(text, 11, 2), m = Digits(text, 14, 2);
    if ((text[10] != 'T' && text[10] != ' ') || !h || !m || text[13] != ':') return std::nullopt;
    hour = *h;
    minute = *m;
    if (text.size() > 16) {
      const auto s = Digits(text, 17, 2);
      if (text[16] != ':' || !s || text.size() != 19) return std::nullopt;
      second = *s;
    } else if (text.size() != 16) {
      return std::nullopt;
    }
  }
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = *year - 1900;
  fields.tm_mon = *month - 1;
  fields.tm_mday = *day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  const std::time_t t = std::mktime(&fields);
  // mktime moves 31 April to 1 May; such a date is a typo.
  if (t == static_cast<std::time_t>(-1) || fields.tm_mday != *day || fields.tm_mon != *month - 1) {
    return std::nullopt;
  }
  return std::chrono::system_clock::from_time_t(t);
}

std::tm LocalFields(SystemTime time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<seconds>(time));
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

}  // namespace

std::optional<SystemTime> ParseHistoryTime(std::string_view text, SystemTime now) {
  if (text == "now") return now;
  if (!text.empty() && text[0] >= '0' && text[0] <= '9' && text.size() >= 10) {
    return ParseDate(text);
  }
  return ParseAge(text, now);
}

std::string FormatLocalTime(SystemTime time) {
  const std::tm fields = LocalFields(time);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

std::string FormatIsoTime(SystemTime time) {
  const std::tm fields = LocalFields(time);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
  const int offset = static_cast<int>(fields.tm_gmtoff);
  const int magnitude = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return std::string(text) + zone;
}

SystemTime BucketStart(SystemTime time, SeriesBucket bucket) {
  std::tm fields = LocalFields(time);
  fields.tm_sec = 0;
  fields.tm_min = 0;
  if (bucket != SeriesBucket::kHour) fields.tm_hour = 0;
  if (bucket == SeriesBucket::kWeek) fields.tm_mday -= (fields.tm_wday + 6) % 7;  // to Monday
  if (bucket == SeriesBucket::kMonth) fields.tm_mday = 1;
  fields.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

SystemTime NextBucket(SystemTime bucketStart, SeriesBucket bucket) {
  if (bucket == SeriesBucket::kHour) return bucketStart + std::chrono::hours(1);
  // A day is the next local midnight, which is not always 24 hours away.
  std::tm fields = LocalFields(bucketStart);
  if (bucket == SeriesBucket::kMonth) {
    fields.tm_mday = 1;
    fields.tm_mon += 1;
  } else {
    fields.tm_mday += bucket == SeriesBucket::kWeek ? 7 : 1;
  }
  fields.tm_hour = 0;
  fields.tm_min = 0;
  fields.tm_sec = 0;
  fields.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

std::string BucketName(SystemTime bucketStart, SeriesBucket bucket) {
  const std::tm fields = LocalFields(bucketStart);
  const char* format = "%Y-%m-%d";
  if (bucket == SeriesBucket::kHour) format = "%Y-%m-%d %H:00";
  if (bucket == SeriesBucket::kWeek) format = "%G-W%V";
  if (bucket == SeriesBucket::kMonth) format = "%Y-%m";
  char text[32];
  std::strftime(text, sizeof text, format, &fields);
  return text;
}

std::int64_t ToUnixMillis(SystemTime time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

SystemTime FromUnixMillis(std::int64_t millis) {
  return SystemTime(
      std::chrono::duration_cast<SystemTime::duration>(std::chrono::milliseconds(millis)));
}

}  // namespace kv
