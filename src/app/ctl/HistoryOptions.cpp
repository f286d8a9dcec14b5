/*
 * Reads the options shared by the history-reading commands into HistoryOptions, and opens the
 * history database with a message for each kind of failure. ParseHistoryOptions walks the words
 * once: it splits --opt=value, takes the next word as the value for options that need one, and
 * hands each option to a reader that fills the filter, limit or period. The first error ends the
 * parse and comes back as a message. OpenHistory turns the open status into one of three messages.
 */
#include "app/ctl/HistoryOptions.h"

#include <charconv>
#include <ostream>

#include "app/ctl/PermissionHint.h"
#include "history/HistoryLog.h"

namespace kv {
namespace {

std::optional<std::string> ReadTime(const std::string& option, const std::string& value,
                                    SystemTime now, std::optional<SystemTime>& time) {
  // The same now is used for every time option, so ages such as 7d in --since and --until are
  // measured from one moment.
  time = ParseHistoryTime(value, now);
  if (time) return std::nullopt;
  return "cannot read the time \"" + value + "\" of " + option +
         ": give a date (2026-12-01), a date and time (2026-12-01T08:00) or an age (7d, 12h, "
         "30m)";
}

std::optional<std::string> ReadLimit(const std::string& value, std::size_t& limit) {
  // from_chars must consume the whole word and give more than zero: "10" gives 10, while "10x",
  // "0" or "-3" are refused.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), limit);
  if (ec == std::errc() && end == value.data() + value.size() && limit > 0) return std::nullopt;
  return "--limit needs a positive number, not \"" + value + "\"";
}

std::optional<std::string> ReadPeriod(const std::string& value, std::optional<SeriesBucket>& by) {
  if (value == "day") by = SeriesBucket::kDay;
  if (value == "week") by = SeriesBucket::kWeek;
  if (value == "month") by = SeriesBucket::kMonth;
  if (by) return std::nullopt;
  return "--by needs day, week or month, not \"" + value + "\"";
}

}  // namespace

std::optional<std::string> ParseHistoryOptions(const std::vector<std::string>& args,
                                               HistoryOptionSet accepted, SystemTime now,
                                               HistoryOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> value;
    // Only words starting with "--" are split at "=", so "-h=x" stays whole and is later refused
    // as an unknown option.
    if (const auto equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    // An option the command does not accept, such as --host where host is off, takes no value here
    // and falls through to "unknown option" below.
    const bool takesValue = option == "--since" || option == "--until" || option == "--pool" ||
                            (accepted.host && option == "--host") ||
                            (accepted.limit && option == "--limit") ||
                            (accepted.by && option == "--by");
    if (takesValue && !value) {
      // A following word starting with "--" is not taken as the value: "--pool --csv" reports that
      // --pool needs a value. A value starting with a single dash is taken.
      if (i + 1 == args.size() || args[i + 1].starts_with("--")) return option + " needs a value";
      value = args[++i];
    } else if (!takesValue && value) {
      return "unknown option " + args[i];
    }
    std::optional<std::string> error;
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--csv") {
      options.csv = true;
    } else if (option == "--since") {
      error = ReadTime(option, *value, now, options.filter.since);
    } else if (option == "--until") {
      error = ReadTime(option, *value, now, options.filter.until);
    } else if (option == "--pool") {
      options.filter.pool = *value;
    } else if (option == "--host" && accepted.host) {
      options.filter.host = *value;
    } else if (option == "--limit" && accepted.limit) {
      error = ReadLimit(*value, options.limit);
    } else if (option == "--by" && accepted.by) {
      error = ReadPeriod(*value, options.by);
    } else if (option.starts_with("-")) {
      return "unknown option " + option;
    } else {
      return "unexpected argument \"" + option + "\"";
    }
    if (error) return error;
  }
  // Checked after all the words, so their order does not matter: --since 1d with --until 7d puts
  // since after until and is refused.
  if (options.filter.since && options.filter.until &&
      *options.filter.since > *options.filter.until) {
    return "--since is later than --until";
  }
  return std::nullopt;
}

int OpenHistory(const std::filesystem::path& home, const std::string& prefix, HistoryQuery& query,
                std::ostream& err) {
  const std::filesystem::path path = HistoryLog::DefaultPath(home);
  const Status status = query.Open(path);
  if (status) return 0;
  // Not-found gets a hint about where the server writes the database; permission denied adds the
  // shared permission hint.
  if (status.code() == ErrorCode::kNotFound) {
    err << prefix << "no history database at " << path.string()
        << "\n(the server writes it there while [History] Enabled is on; is --home right?)\n";
  } else if (status.code() == ErrorCode::kPermissionDenied) {
    err << prefix << status.error() << ": " << kPermissionHint;
  } else {
    err << prefix << status.error() << "\n";
  }
  return 1;
}

}  // namespace kv
