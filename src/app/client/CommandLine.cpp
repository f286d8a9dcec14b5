/*
 * Parses one command's "--name" words against the option and flag sets given to the constructor,
 * recording every name seen in given_ and each value in values_. The getters then read those maps.
 * Integer and Seconds check the text and use the fallback when the option is absent. Parse has to
 * run before the getters, or every option looks absent.
 */
#include "app/client/CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kv::client {

CommandLine::CommandLine(std::set<std::string> valueOptions, std::set<std::string> flags)
    : valueOptions_(std::move(valueOptions)), flags_(std::move(flags)) {}

Status CommandLine::Parse(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Every word must be an option, so a stray positional word stops parsing with an error.
    if (!word.starts_with("--")) return Status::Error("unexpected argument '" + word + "'");
    const std::string name = word.substr(2);
    if (flags_.contains(name)) {
      given_.insert(name);
    } else if (valueOptions_.contains(name)) {
      if (i + 1 >= args.size()) return Status::Error("option " + word + " needs a value");
      // The next word is taken as the value even if it starts with "--", and a repeated option
      // keeps its last value.
      values_[name] = args[++i];
      given_.insert(name);
    } else {
      return Status::Error("unknown option " + word);
    }
  }
  return {};
}

bool CommandLine::Has(const std::string& name) const { return given_.contains(name); }

std::optional<std::string> CommandLine::Value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::string CommandLine::ValueOr(const std::string& name, const std::string& fallback) const {
  return Value(name).value_or(fallback);
}

Status CommandLine::Integer(const std::string& name, long long min, long long max,
                            long long fallback, long long& out) const {
  const auto text = Value(name);
  if (!text) {
    out = fallback;
    return {};
  }
  long long value = 0;
  // from_chars must consume the whole text and rejects a leading '+' or blank, so "--port 70000"
  // with max 65535, "80x" and "" are all errors.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < min || value > max) {
    std::ostringstream message;
    message << "--" << name << " must be a whole number from " << min << " to " << max;
    return Status::Error(message.str());
  }
  out = value;
  return {};
}

Status CommandLine::Seconds(const std::string& name, double fallback, double& out) const {
  const auto text = Value(name);
  if (!text) {
    out = fallback;
    return {};
  }
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // The empty check is needed because strtod leaves end at the start of "", which is already '\0'.
  // isfinite turns away "inf" and "nan", while "1.5" gives 1.5.
  if (text->empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
    return Status::Error("--" + name + " must be a number of seconds");
  }
  out = value;
  return {};
}

Status CommandLine::Require(const std::string& name) const {
  if (!Has(name)) return Status::Error("--" + name + " is required");
  return {};
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream stream(text);
  std::string item;
  // A trailing comma yields no extra item, so "QD,,QS," gives {"QD", "QS"}.
  while (std::getline(stream, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace kv::client
