// Errors are values: an operation that can fail returns a Status, empty when it succeeded. A
// failure carries a code, for callers that act on what went wrong, beside the message for people.
#pragma once

#include <string>
#include <utility>

namespace kv {

enum class ErrorCode {
  kNone,
  kUnknown,             // a failure no caller distinguishes
  kUdpPortInUse,        // the UDP listener could not bind its port
  kTcpPortInUse,        // the TCP listener could not bind its address and port
  kPortDenied,          // a listener may not bind its port: below 1024, without the privilege
  kUdpPortDenied,       // the UDP listener's port, so
  kTcpPortDenied,       // the TCP listener's port, so
  kBadSetting,          // a value in cfg.ini is present but not valid (a port out of range, ...)
  kSettingsUnreadable,  // cfg.ini exists but cannot be read
  kNoSettings,          // there is no cfg.ini at all
  kPoolFile,            // the pool file cannot be read or is not valid
  kControlSocket,       // the control socket cannot be opened
  kAnotherServer,       // another server already runs at the same home
  kWriteFailed,         // a file could not be written
  kUsage,               // a caller's arguments are off
  kNotFound,            // a named pool, product or host does not exist
  kPermissionDenied,    // the file system refused this user a file or folder
};

class Status {
 public:
  Status() = default;
  static Status Error(std::string message) {
    return Status(ErrorCode::kUnknown, std::move(message));
  }
  static Status Error(ErrorCode code, std::string message) {
    return Status(code, std::move(message));
  }

  bool ok() const { return code_ == ErrorCode::kNone; }
  explicit operator bool() const { return ok(); }
  ErrorCode code() const { return code_; }
  const std::string& error() const { return error_; }

 private:
  Status(ErrorCode code, std::string message)
      : code_(code == ErrorCode::kNone ? ErrorCode::kUnknown : code), error_(std::move(message)) {
    if (error_.empty()) error_ = "unknown error";
  }
  ErrorCode code_ = ErrorCode::kNone;
  std::string error_;
};

}  // namespace kv
