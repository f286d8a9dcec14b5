// Waiting on the window thread without blocking it: the event loop runs until a condition holds.
#pragma once

#include <functional>

namespace kv {

// Processes events until `done` holds or `timeoutMs` pass; returns whether it holds.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace kv
