// A fixed history of one working day, 2026-12-01 (local time), for report and command tests.
//
//   P02/SA  WS-2 08:00-10:00 and 13:00- (held), WS-3 09:00-09:30 (lost), 设计部-01 09:15-12:00
//           (exit): 3 seats at 09:15; refused twice for want of a seat, once a wrong password
//   P02/SB  refused once: unknown product
//   P01/QD  WS-7 from 22:00 the day before to 09:00 (found gone by a scan)
//   P01/QS  WS-8 10:00-10:30 (freed by the administrator), again 11:00-11:06
#pragma once

#include <vector>

#include "history/history_test_support.h"

namespace kv::test {

inline std::vector<HistoryEvent> WorkingDay() {
  using K = HistoryKind;
  using R = RefusalReason;
  return {
      Event(K::kGrant, "2026-11-30 22:00", "P01", "QD", "WS-7", "127.0.0.7"),
      Event(K::kGrant, "2026-12-01 08:00", "P02", "SA", "WS-2", "127.0.0.2"),
      Event(K::kGrant, "2026-12-01 09:00", "P02", "SA", "WS-3", "127.0.0.3"),
      Event(K::kScanRemoval, "2026-12-01 09:00", "P01", "QD", "WS-7", "127.0.0.7"),
      Event(K::kGrant, "2026-12-01 09:15", "P02", "SA", "设计部-01", "127.0.0.4"),
      Event(K::kRefusal, "2026-12-01 09:20", "P02", "SA", "WS-5", "127.0.0.5", R::kNoFreeSeat),
      Event(K::kRefusal, "2026-12-01 09:21", "P02", "SA", "WS-5", "127.0.0.5", R::kNoFreeSeat),
      Event(K::kLost, "2026-12-01 09:30", "P02", "SA", "WS-3", "127.0.0.3"),
      Event(K::kRefusal, "2026-12-01 09:40", "P02", "SA", "=cmd|' /C calc'!A0", "127.0.0.6",
            R::kWrongPassword),
      Event(K::kRefusal, "2026-12-01 09:45", "P02", "SB", "WS-6", "127.0.0.6", R::kUnknownProduct),
      Event(K::kRelease, "2026-12-01 10:00", "P02", "SA", "WS-2", "127.0.0.2"),
      Event(K::kGrant, "2026-12-01 10:00", "P01", "QS", "WS-8", "127.0.0.8"),
      Event(K::kAdminRelease, "2026-12-01 10:30", "P01", "QS", "WS-8", "127.0.0.8"),
      Event(K::kGrant, "2026-12-01 11:00", "P01", "QS", "WS-8", "127.0.0.8"),
      Event(K::kRelease, "2026-12-01 11:06", "P01", "QS", "WS-8", "127.0.0.8"),
      Event(K::kExit, "2026-12-01 12:00", "P02", "SA", "设计部-01", "127.0.0.4"),
      Event(K::kGrant, "2026-12-01 13:00", "P02", "SA", "WS-2", "127.0.0.2"),
  };
}

}  // namespace kv::test
