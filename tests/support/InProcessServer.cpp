/*
 * Wraps a server's state for tests. The two constructors differ only in where the configuration
 * comes from: a ProgramHome of its own, or a store that outlives the server. Both put the
 * context's budgets on the same manual clock as the registry, so advancing it moves both. Home
 * aborts the process when home_ is null.
 */
#include "support/InProcessServer.h"

#include <cstdio>
#include <cstdlib>

namespace kv {

InProcessServer::InProcessServer(std::string_view prefix, RecordingHooks::Keep keep)
    : home_(std::make_unique<ProgramHome>(prefix)), config(home_->Config()), hooks(keep) {
  ctx.budgets.UseClock(clock);
}

InProcessServer::InProcessServer(const ConfigStore& sharedConfig, RecordingHooks::Keep keep)
    : config(sharedConfig), hooks(keep) {
  ctx.budgets.UseClock(clock);
}

ProgramHome& InProcessServer::Home() {
  if (!home_) {
    std::fputs("InProcessServer::Home: this server reads a shared configuration\n", stderr);
    std::abort();
  }
  return *home_;
}

}  // namespace kv
