// Ctrl-C and SIGTERM end a session or a load run in good order: the handlers only raise a flag,
// and the waiting calls (poll, epoll_wait) return early because the handlers do not restart them.
#pragma once

namespace kv::client {

void InstallStopHandlers();
bool StopRequested();

}  // namespace kv::client
