// What the history costs after a year: a generated year of N workstations (HistoryYear.h) and a
// database holding only its last 31 days, read the ways an administrator reads them.
// `kvserverctl report` runs as its own process (time and peak resident memory); the web page's
// charts are timed in process, as the service draws them. A span read from the year is compared
// with the same span read from the short database: the figures must be the same, and the goals
// are ratios between the two, measured in the same run.
//
//   history_bench [--quick] [--workstations N] [--days D] [--repeat R] [--bin DIR] [--keep DIR]
//   --quick   20 workstations, 40 days: a smoke test that the bench works
//   --bin     where kvserverctl is (default: this program's folder)
//   --keep    write the year into the program folder DIR (a new folder) and leave it there
// Exit status 1 when the two databases disagree or a command fails; the goals only print.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "HistoryYear.h"
#include "admin/HistoryJson.h"
#include "history/HistoryQuery.h"
#include "support/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kv::SystemTime;
using Clock = std::chrono::steady_clock;

struct Options {
  kv::bench::YearShape shape;
  int days = 365;
  int repeat = 3;
  fs::path bin;
  fs::path keep;
};

struct Run {
  double seconds = 0;
  double residentMb = 0;
  std::string out;
  bool ok = false;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// kvserverctl --home HOME ARGS..., its output kept (unless `keep` is false: a year of CSV); the
// fastest of `repeat` runs.
Run Ctl(const Options& options, const fs::path& home, const std::vector<std::string>& args,
        bool keep = true) {
  Run best;
  const fs::path outFile = home / "ctl.out";
  std::vector<std::string> words = {(options.bin / "kvserverctl").string(), "--home",
                                    home.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (int i = 0; i < options.repeat; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return best;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return best;
    if (i == 0 || seconds < best.seconds) best.seconds = seconds;
    best.residentMb = std::max(best.residentMb, usage.ru_maxrss / 1024.0);
  }
  if (keep) {
    std::ifstream in(outFile, std::ios::binary);
    best.out.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(outFile);
  best.ok = true;
  return best;
}

// The web page's usage chart of the last day or 30 days; the fastest of `repeat` draws.
double Chart(const Options& options, const fs::path& database, kv::UsageSpan span) {
  double best = 0;
  for (int i = 0; i < options.repeat; ++i) {
    const auto start = Clock::now();
    const kv::HistoryReply reply = kv::UsageJson(database, span);
    const double seconds = Seconds(Clock::now() - start);
    if (!reply.status) {
      std::cerr << "history_bench: chart: " << reply.status.error() << "\n";
      return -1;
    }
    if (i == 0 || seconds < best) best = seconds;
  }
  return best;
}

// The usage series of a fixed span, as text, for comparing two databases.
std::string Series(const fs::path& database, SystemTime since, SystemTime until,
                   kv::SeriesBucket bucket) {
  kv::HistoryQuery query;
  if (kv::Status status = query.Open(database); !status) return "error: " + status.error();
  const auto usage = query.Usage({.since = since, .until = until}, bucket);
  if (!usage.status) return "error: " + usage.status.error();
  std::ostringstream text;
  for (const kv::UsageSeries& series : usage.value) {
    text << series.pool << "/" << series.product;
    for (const kv::UsagePoint& point : series.points) text << " " << point.peakSeats;
    text << "\n";
  }
  return text.str();
}

double FileMb(const fs::path& file) {
  std::error_code ec;
  double bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    const auto size = fs::file_size(file.string() + suffix, ec);
    if (!ec) bytes += static_cast<double>(size);
  }
  return bytes / (1024 * 1024);
}

const char* Goal(bool met) { return met ? "met" : "MISSED"; }

bool ParseOptions(int argc, char** argv, Options& options) {
  options.bin = fs::canonical("/proc/self/exe").parent_path();
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--quick") {
      options.shape.workstations = 20;
      options.days = 40;
      options.repeat = 3;  // the first read of a file warms it: one run alone says little
    } else if (option == "--workstations" && hasValue) {
      options.shape.workstations = std::stoi(argv[++i]);
    } else if (option == "--days" && hasValue) {
      options.days = std::max(31, std::stoi(argv[++i]));
    } else if (option == "--repeat" && hasValue) {
      options.repeat = std::max(1, std::stoi(argv[++i]));
    } else if (option == "--bin" && hasValue) {
      options.bin = argv[++i];
    } else if (option == "--keep" && hasValue) {
      options.keep = argv[++i];
    } else {
      std::cerr << "usage: history_bench [--quick] [--workstations N] [--days D] [--repeat R]"
                   " [--bin DIR] [--keep DIR]\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  const kv::TempFolder yearTemp("kv-history-year"), month("kv-history-month");
  const fs::path yearHome = options.keep.empty() ? yearTemp.Path() : options.keep;
  const fs::path yearDb = kv::HistoryLog::DefaultPath(yearHome);
  const fs::path monthDb = kv::HistoryLog::DefaultPath(month.Path());
  const SystemTime now = std::chrono::system_clock::now();

  // Setup: the year, and its last 31 days alone (they hold the 30-day charts and 30 whole days).
  auto start = Clock::now();
  const auto yearEvents = kv::bench::WriteYear(yearDb, options.shape, options.days - 1, 0, now);
  const double writeSeconds = Seconds(Clock::now() - start);
  const auto monthEvents = kv::bench::WriteYear(monthDb, options.shape, 30, 0, now);
  std::printf(
      "history_bench: %d workstations, %d days: %llu events, %.1f MB (written in %.1f s);"
      " the last 31 days alone: %llu events, %.1f MB\n",
      options.shape.workstations, options.days, static_cast<unsigned long long>(yearEvents),
      FileMb(yearDb), writeSeconds, static_cast<unsigned long long>(monthEvents), FileMb(monthDb));

  // The 30 whole days before today, from the year and from the short database.
  const SystemTime today = kv::BucketStart(now, kv::SeriesBucket::kDay);
  SystemTime since = today;
  for (int i = 0; i < 30; ++i) {
    since = kv::BucketStart(since - std::chrono::hours(1), kv::SeriesBucket::kDay);
  }
  const std::vector<std::string> span = {"report", "--since", kv::FormatLocalTime(since), "--until",
                                         kv::FormatLocalTime(today)};
  const Run spanYear = Ctl(options, yearHome, span);
  const Run spanMonth = Ctl(options, month.Path(), span);
  // The planning figures: the same 30 days by day from both databases, and the whole year by
  // month, timed against the report of everything.
  std::vector<std::string> planSpan = span;
  planSpan.insert(planSpan.begin() + 1, {"--by", "day"});
  const Run planYear = Ctl(options, yearHome, planSpan);
  const Run planMonth = Ctl(options, month.Path(), planSpan);
  const Run planWhole = Ctl(options, yearHome, {"report", "--by", "month"});
  const Run whole = Ctl(options, yearHome, {"report"});
  const Run recent = Ctl(options, yearHome, {"report", "--since", "30d"});
  const Run host =
      Ctl(options, yearHome, {"history", "--since", "1d", "--host", kv::bench::WorkstationName(7)});
  const Run csv = Ctl(options, yearHome, {"history", "--csv"}, false);
  const double dayYear = Chart(options, yearDb, kv::UsageSpan::kLastDay);
  const double dayMonth = Chart(options, monthDb, kv::UsageSpan::kLastDay);
  const double monthYear = Chart(options, yearDb, kv::UsageSpan::kLast30Days);
  const double monthMonth = Chart(options, monthDb, kv::UsageSpan::kLast30Days);

  bool agree = true;
  for (const Run* run :
       {&spanYear, &spanMonth, &whole, &recent, &host, &csv, &planYear, &planMonth, &planWhole}) {
    if (!run->ok) {
      std::cerr << "history_bench: a kvserverctl command failed\n";
      return 1;
    }
  }
  if (dayYear < 0 || dayMonth < 0 || monthYear < 0 || monthMonth < 0) return 1;
  if (spanYear.out != spanMonth.out) {
    std::cerr << "history_bench: the report of the 30 days differs between the databases\n";
    agree = false;
  }
  if (planYear.out != planMonth.out) {
    std::cerr << "history_bench: the planning figures of the 30 days differ between the "
                 "databases\n";
    agree = false;
  }
  for (auto bucket : {kv::SeriesBucket::kHour, kv::SeriesBucket::kDay}) {
    if (Series(yearDb, since, today, bucket) != Series(monthDb, since, today, bucket)) {
      std::cerr << "history_bench: the usage series of the 30 days differs between the databases\n";
      agree = false;
    }
  }

  const double reportRatio = spanYear.seconds / spanMonth.seconds;
  const double planRatio = planYear.seconds / planMonth.seconds;
  const double planWholeRatio = planWhole.seconds / whole.seconds;
  const double dayRatio = dayYear / dayMonth;
  const double monthRatio = monthYear / monthMonth;
  const double worstMb =
      std::max({spanYear.residentMb, whole.residentMb, recent.residentMb, planWhole.residentMb});
  std::printf("%-36s %10s %10s %7s\n", "what", "year", "31 days", "ratio");
  std::printf("%-36s %9.3fs %9.3fs %7.2f\n", "report of 30 whole days", spanYear.seconds,
              spanMonth.seconds, reportRatio);
  std::printf("%-36s %8.1fMB %8.1fMB\n", "  its resident memory", spanYear.residentMb,
              spanMonth.residentMb);
  std::printf("%-36s %9.3fs %10s\n", "report of everything", whole.seconds, "");
  std::printf("%-36s %8.1fMB\n", "  its resident memory", whole.residentMb);
  std::printf("%-36s %9.3fs %10s\n", "report --since 30d", recent.seconds, "");
  std::printf("%-36s %8.1fMB\n", "  its resident memory", recent.residentMb);
  std::printf("%-36s %9.3fs %9.3fs %7.2f\n", "report --by day of 30 whole days", planYear.seconds,
              planMonth.seconds, planRatio);
  std::printf("%-36s %9.3fs %10s %7.2f\n", "report --by month of everything", planWhole.seconds, "",
              planWholeRatio);
  std::printf("%-36s %8.1fMB %10s (ratio: against the report of everything)\n",
              "  its resident memory", planWhole.residentMb, "");
  std::printf("%-36s %9.3fs %9.3fs %7.2f\n", "web chart of the last day", dayYear, dayMonth,
              dayRatio);
  std::printf("%-36s %9.3fs %9.3fs %7.2f\n", "web chart of the last 30 days", monthYear, monthMonth,
              monthRatio);
  std::printf("%-36s %9.3fs\n", "history --since 1d --host PC-007", host.seconds);
  std::printf("%-36s %9.3fs\n", "history --csv (every event)", csv.seconds);
  std::printf("%-36s %8.1fMB\n", "  its resident memory", csv.residentMb);
  std::printf(
      "goals: report of a span <= 1.3x the span alone: %s; report resident < 64 MB: %s;"
      " day chart <= 1.3x: %s; 30-day chart <= 1.3x: %s; planning of a span <= 1.3x: %s;"
      " planning of everything <= 2x the report of everything: %s\n",
      Goal(reportRatio <= 1.3), Goal(worstMb < 64), Goal(dayRatio <= 1.3), Goal(monthRatio <= 1.3),
      Goal(planRatio <= 1.3), Goal(planWholeRatio <= 2));
  return agree ? 0 : 1;
}
