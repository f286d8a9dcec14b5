// Turns SIGTERM into a Qt signal on the window thread (a self-pipe read by a socket notifier),
// so that a service manager's stop ends kvserver as a logoff does.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace kv {

class TermSignalWatcher : public QObject {
  Q_OBJECT

 public:
  explicit TermSignalWatcher(QObject* parent = nullptr);
  ~TermSignalWatcher() override;

 signals:
  void Terminated();

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kv
