// Who did an administrator's action, as its log line and history row name it:
//   "ctl:<user>"     kvserverctl, the user at the other end of the control socket
//   "web:<address>"  the web page, the browser's address
//   "window:<user>"  the window, the user who runs it
// A plain text, so that any action can take and pass it on without knowing where it came from.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kv {

struct Actor {
  std::string text;

  // The user name of `uid`, or the number when the system knows no name for it.
  static Actor Control(uid_t uid);
  static Actor Web(std::string_view address);
  // The user who runs this process.
  static Actor Window();
};

// The name of user `uid`, or its number as text.
std::string UserName(uid_t uid);

}  // namespace kv
