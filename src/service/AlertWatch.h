// The service's alerts: every few seconds it reads the seats of every product and the server's
// own state, lets the rules (AlertRules.h) decide what fired and what was resolved, and tells
// it: one log line and one history row each (a failing history's own alert only to the log),
// the status's "alerts", the front end (the window's balloon and status line), and the channels
// of [Alerts] through the sender thread, which never holds up the service. Service thread only,
// but for the sender's reports, which it posts to the service thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alerts/AlertSender.h"
#include "core/ConfigStore.h"
#include "net/ControlProtocol.h"
#include "net/TimerScheduler.h"
#include "service/AlertRules.h"
#include "service/EventLog.h"
#include "service/HistoryRecorder.h"
#include "service/ServiceTypes.h"
#include "service/StatusReport.h"

namespace kv {

class AlertWatch {
 public:
  // How often the rules look at the seats.
  static constexpr std::chrono::seconds kTick{5};

  struct Links {
    const Clock& clock;
    TimerScheduler& scheduler;
    const ConfigStore& config;
    EventLog& log;
    HistoryRecorder& history;
    std::function<AlertFacts()> facts;                // the facts of now
    std::function<void(std::function<void()>)> post;  // onto the service thread, any thread
    std::function<void(const AlertNotice&)> notify;   // the front end
  };

  explicit AlertWatch(Links links);
  AlertWatch(const AlertWatch&) = delete;
  AlertWatch& operator=(const AlertWatch&) = delete;

  // Reads [Alerts] and begins looking, at once and then every kTick.
  void Start();
  // A connect to a product of the inventory was refused (texts UTF-8); the rules look soon.
  void Refused(const std::string& pool, const std::string& product);
  // Seats changed: the rules look once the event being handled has finished (the changes of one
  // message make one look).
  void SeatsChanged();
  // Looks now; [Alerts] is read again first, so that a changed file takes effect.
  void Evaluate();
  // The "alerts" of the status: [{"alert","pool","product","since"}], oldest first.
  Json StatusJson(const TimeBase& now) const;
  // Sends a test alert through every configured channel; `done` gets the control reply's
  // "answers" on the service thread (an empty list when no channel is configured).
  void Test(std::function<void(Json answers)> done);

 private:
  void ReadSettings();
  void Tell(const AlertChange& change);

  Links links_;
  AlertRules rules_;
  AlertsSection settings_;
  bool settingsRead_ = false;
  bool lookPending_ = false;
  std::string lastSettingsError_;
  std::unique_ptr<TimerScheduler::Alarm> tick_;
  AlertSender sender_;
};

}  // namespace kv
