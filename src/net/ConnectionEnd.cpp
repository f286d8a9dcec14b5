/*
 * Maps each reason a workstation's connection ended to a short English phrase, one phrase per
 * enumerator.
 */
#include "net/ConnectionEnd.h"

namespace kv {

const char* ConnectionEndText(ConnectionEnd end) {
  switch (end) {
    case ConnectionEnd::kClosedByPeer:
      return "closed by the workstation";
    case ConnectionEnd::kWriteFailed:
      return "write failed";
    case ConnectionEnd::kOverfull:
      return "unread output over the limit";
    case ConnectionEnd::kIdle:
      return "idle timeout";
    case ConnectionEnd::kSilentAtStart:
      return "no command within the first minute";
    case ConnectionEnd::kDisconnected:
      return "disconnected by the server";
    case ConnectionEnd::kServiceStopped:
      return "service stopped";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

}  // namespace kv
