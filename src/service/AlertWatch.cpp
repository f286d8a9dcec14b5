/*
 * Runs the alert rules on the service thread, at a fixed tick and soon after seat changes, and
 * passes each fired or resolved alert to the log, the history, the front end and the sender.
 * Settings are read again before each look. Failed deliveries and test answers come back from the
 * sender and are posted to the service thread before anything is logged or answered.
 */
#include "service/AlertWatch.h"

#include <utility>

#include "alerts/AlertText.h"
#include "alerts/MailChannel.h"
#include "alerts/WebhookChannel.h"

namespace kv {
namespace {

AlertSender::Channels ChannelsOf(const AlertsSection& settings) {
  AlertSender::Channels channels;
  // A channel is added only when its address is set, so empty settings give no channels and Test
  // answers with an empty list. An unknown webhook format name falls back to JSON.
  if (!settings.mailTo.empty()) {
    channels.push_back(std::make_shared<MailChannel>(settings.sendmail, settings.mailTo));
  }
  if (!settings.webhook.empty()) {
    channels.push_back(std::make_shared<WebhookChannel>(
        settings.webhook,
        WebhookFormatFromName(settings.webhookFormat).value_or(WebhookFormat::kJson),
        settings.webhookSecret));
  }
  return channels;
}

Json AnswerJson(const ChannelAnswer& answer) {
  return {{"channel", answer.channel}, {"delivered", answer.delivered}, {"answer", answer.answer}};
}

}  // namespace

AlertWatch::AlertWatch(Links links)
    : links_(std::move(links)),
      rules_(links_.clock),
      sender_([post = links_.post, this](const AlertMessage& alert, const ChannelAnswer& answer) {
        // The log line is built before posting, so the posted task holds its own text rather than
        // the sender's message; the log is then written on the service thread.
        post([this, line = AlertLogLine(alert), answer] {
          links_.log.Write("alert-" + answer.channel, "could not send " + line + " by " +
                                                          answer.channel + ": " + answer.answer);
        });
      }) {}

void AlertWatch::Start() {
  // The alarm re-arms itself after each look. tick_ is set before the first Evaluate, so
  // SeatsChanged works from here on.
  tick_ = links_.scheduler.NewAlarm([this] {
    Evaluate();
    tick_->Arm(kTick);
  });
  Evaluate();
  tick_->Arm(kTick);
}

void AlertWatch::ReadSettings() {
  AlertsSection read;
  if (const Status status = links_.config.ReadAlerts(read); !status) {
    // Told once per new error; the settings read before stay in force.
    if (status.error() != lastSettingsError_) {
      lastSettingsError_ = status.error();
      links_.log.Write("settings", status.error() + "; the alerts keep their earlier settings");
    }
    return;
  }
  // Clearing the error lets the same error be logged again if it returns after a good read.
  lastSettingsError_.clear();
  // Unchanged settings leave the rules and the sender's channels as they are. settingsRead_ makes
  // the first good read apply even when it equals the defaults.
  if (settingsRead_ && read == settings_) return;
  settings_ = std::move(read);
  settingsRead_ = true;
  rules_.SetThresholds(settings_.percent, settings_.refusals);
  sender_.SetChannels(ChannelsOf(settings_));
}

void AlertWatch::Refused(const std::string& pool, const std::string& product) {
  rules_.Refused(pool, product);
  SeatsChanged();
}

void AlertWatch::SeatsChanged() {
  if (lookPending_ || !tick_) return;  // before Start nothing is looked at
  // Further changes before the posted look runs are folded into it; Evaluate clears the flag
  // first.
  lookPending_ = true;
  links_.post([this] { Evaluate(); });
}

void AlertWatch::Evaluate() {
  lookPending_ = false;
  ReadSettings();
  const AlertFacts facts = links_.facts();
  for (const AlertChange& change : rules_.Evaluate(facts)) Tell(change);
}

void AlertWatch::Tell(const AlertChange& change) {
  const AlertMessage alert{.kind = change.key.kind,
                           .state = change.resolved ? AlertState::kResolved : AlertState::kFiring,
                           .pool = change.key.pool,
                           .product = change.key.product,
                           .inUse = change.seats.inUse,
                           .nodes = change.seats.nodes,
                           .refusals = change.refusals,
                           .time = std::chrono::system_clock::now()};
  const std::string name(AlertKindName(alert.kind));
  links_.log.Write("alert-" + name, AlertLogLine(alert));
  // A history-failed alert goes to every outlet except the history.
  if (alert.kind != AlertKind::kHistoryFailed) {
    links_.history.AlertChanged(name, change.resolved, alert.pool, alert.product);
  }
  // All of this look's changes are already applied to the rules, so a resolved alert is no longer
  // counted as active.
  links_.notify(AlertNotice{.text = AlertChineseText(alert),
                            .resolved = change.resolved,
                            .active = static_cast<int>(rules_.Active().size())});
  sender_.Send(alert);
}

Json AlertWatch::StatusJson(const TimeBase& now) const {
  Json list = Json::array();
  for (const ActiveAlert& alert : rules_.Active()) {
    // since is on the service clock and is turned into wall time through `now`.
    list.push_back({{"alert", std::string(AlertKindName(alert.key.kind))},
                    {"pool", alert.key.pool},
                    {"product", alert.key.product},
                    {"since", IsoLocalTime(now.ToWall(alert.since))}});
  }
  return list;
}

void AlertWatch::Test(std::function<void(Json answers)> done) {
  // Settings are read first, so the test uses the channels of the current file.
  ReadSettings();
  if (!sender_.HasChannels()) {
    done(Json::array());
    return;
  }
  const AlertMessage test{.kind = AlertKind::kNearFull,
                          .state = AlertState::kTest,
                          .pool = {},
                          .product = {},
                          .inUse = 0,
                          .nodes = 0,
                          .refusals = 0,
                          .time = std::chrono::system_clock::now()};
  sender_.Test(test, [this, done = std::move(done)](std::vector<ChannelAnswer> answers) {
    // The sender's answers are handed to the service thread before they are logged and passed to
    // done.
    links_.post([this, done, answers = std::move(answers)] {
      Json list = Json::array();
      for (const ChannelAnswer& answer : answers) {
        links_.log.Write("alert-test", "test alert by " + answer.channel + ": " +
                                           (answer.delivered ? "sent, " : "failed, ") +
                                           answer.answer);
        list.push_back(AnswerJson(answer));
      }
      done(std::move(list));
    });
  });
}

}  // namespace kv
