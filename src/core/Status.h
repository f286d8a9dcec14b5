// Errors are values: an operation that can fail returns a Status, empty when it succeeded.
#pragma once

#include <string>
#include <utility>

namespace kv {

class Status {
 public:
  Status() = default;
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  explicit Status(std::string message) : error_(std::move(message)) {
    if (error_.empty()) error_ = "unknown error";
  }
  std::string error_;
};

}  // namespace kv
