#include "net/IdleSweep.h"

#include "net/TcpConnection.h"

namespace kv {

bool IdleSweep::IsMember(TcpConnection& connection) {
  return connection.SweepLinks().previous != nullptr || first_ == &connection;
}

void IdleSweep::Join(TcpConnection& connection) {
  if (IsMember(connection)) return;
  Links& links = connection.SweepLinks();
  links = Links{.previous = nullptr, .next = first_};
  if (first_) first_->SweepLinks().previous = &connection;
  first_ = &connection;
}

void IdleSweep::Leave(TcpConnection& connection) {
  if (!IsMember(connection)) return;
  Links& links = connection.SweepLinks();
  if (links.previous) {
    links.previous->SweepLinks().next = links.next;
  } else {
    first_ = links.next;
  }
  if (links.next) links.next->SweepLinks().previous = links.previous;
  links = Links{};
}

// A member that ends leaves the list at once; the walk has taken its successor before. Ending
// one connection never frees another on the spot (the poller keeps an ended one until its
// round is over), so the successor is still there.
void IdleSweep::Sweep(std::chrono::steady_clock::time_point now) {
  TcpConnection* member = first_;
  while (member) {
    TcpConnection* next = member->SweepLinks().next;
    member->CheckIdle(now, firstCommandTimeout_, idleTimeout_);
    member = next;
  }
}

// A member let go here may be freed on the spot; the walk has taken its successor before.
void IdleSweep::AbandonAll() {
  TcpConnection* member = first_;
  while (member) {
    TcpConnection* next = member->SweepLinks().next;
    member->Abandon();
    member = next;
  }
}

}  // namespace kv
