// The options of one kvclient command: "--name value" pairs and "--flag" switches. Each command
// names the options it accepts, so a mistyped option is an error rather than silently ignored.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Status.h"

namespace kv::client {

class CommandLine {
 public:
  CommandLine(std::set<std::string> valueOptions, std::set<std::string> flags);

  // Reads args (the words after the command name).
  Status Parse(const std::vector<std::string>& args);

  bool Has(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;
  std::string ValueOr(const std::string& name, const std::string& fallback) const;
  // The option as an integer in [min, max], `fallback` when it is absent.
  Status Integer(const std::string& name, long long min, long long max, long long fallback,
                 long long& out) const;
  // The option as a number of seconds (fractions allowed), `fallback` when absent.
  Status Seconds(const std::string& name, double fallback, double& out) const;
  // "--name" required; an error naming it when missing.
  Status Require(const std::string& name) const;

 private:
  std::set<std::string> valueOptions_;
  std::set<std::string> flags_;
  std::map<std::string, std::string> values_;
  std::set<std::string> given_;
};

// "QD,QS" -> {"QD", "QS"}; empty items dropped.
std::vector<std::string> SplitList(const std::string& text);

}  // namespace kv::client
