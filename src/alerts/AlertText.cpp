/*
 * Builds alert wording from small helpers. Where and Seats give the pool, product and seat
 * figures, while Condition and ShortName give the firing sentence and the rule name for each kind.
 * The three public functions choose among these by the alert's state. Each switch covers every
 * enumerator and ends with an empty string for a value outside the enum.
 */
#include "alerts/AlertText.h"

namespace kv {
namespace {

// For example, inUse 18 and nodes 20 give "18/20".
std::string Seats(const AlertMessage& alert) {
  return std::to_string(alert.inUse) + "/" + std::to_string(alert.nodes);
}

std::string Where(const AlertMessage& alert) {
  return "服务器 " + alert.pool + " 的产品 " + alert.product;
}

std::string Condition(const AlertMessage& alert) {
  switch (alert.kind) {
    case AlertKind::kNearFull:
      return Where(alert) + " 已用 " + Seats(alert) + " 个节点，接近满员";
    case AlertKind::kFull:
      return Where(alert) + " 节点已满（" + Seats(alert) + "）";
    case AlertKind::kOver:
      return Where(alert) + " 已用节点超出节点数（" + Seats(alert) + "）";
    case AlertKind::kRefusals:
      return Where(alert) + " 10 分钟内拒绝连接 " + std::to_string(alert.refusals) + " 次";
    case AlertKind::kHistoryFailed:
      return "使用记录无法写入";
    case AlertKind::kListenersDown:
      return "服务器未在监听，计算机无法连接";
  }
  return {};
}

// The rule's short Chinese name, as a resolved alert names what has passed.
std::string ShortName(AlertKind kind) {
  switch (kind) {
    case AlertKind::kNearFull:
      return "接近满员";
    case AlertKind::kFull:
      return "节点已满";
    case AlertKind::kOver:
      return "已用节点超出节点数";
    case AlertKind::kRefusals:
      return "频繁拒绝连接";
    case AlertKind::kHistoryFailed:
      return "使用记录无法写入";
    case AlertKind::kListenersDown:
      return "服务器未在监听";
  }
  return {};
}

std::string Resolved(const AlertMessage& alert) {
  // Server-wide kinds carry no pool or product, so their resolved text is just the rule name.
  if (!AboutProduct(alert.kind)) return "已恢复：" + ShortName(alert.kind);
  std::string text = "已恢复：" + Where(alert) + " " + ShortName(alert.kind);
  // kRefusals is about refusals, not seats, so only the seat kinds add the current count, e.g.
  // "已恢复：服务器 P01 的产品 QD 接近满员（现已用 12/20 个节点）".
  if (alert.kind != AlertKind::kRefusals) text += "（现已用 " + Seats(alert) + " 个节点）";
  return text;
}

std::string EnglishCondition(const AlertMessage& alert) {
  // Every case's text begins with " on" or ": ", so AlertLogLine can append it straight after the
  // kind's name.
  const std::string where = " on " + alert.product + " of pool " + alert.pool;
  const std::string seats =
      std::to_string(alert.inUse) + " of " + std::to_string(alert.nodes) + " seats in use";
  switch (alert.kind) {
    case AlertKind::kNearFull:
    case AlertKind::kFull:
    case AlertKind::kOver:
      return where + ": " + seats;
    case AlertKind::kRefusals:
      return where + ": " + std::to_string(alert.refusals) + " refusals within 10 minutes";
    case AlertKind::kHistoryFailed:
      return ": the usage history cannot be written";
    case AlertKind::kListenersDown:
      return ": the workstations' listeners are not open";
  }
  return {};
}

}  // namespace

std::string AlertChineseText(const AlertMessage& alert) {
  switch (alert.state) {
    case AlertState::kFiring:
      return Condition(alert);
    case AlertState::kResolved:
      return Resolved(alert);
    case AlertState::kTest:
      return "测试告警：KVServer 的告警通道工作正常";
  }
  return {};
}

std::string AlertSubject(const AlertMessage& alert) {
  switch (alert.state) {
    case AlertState::kFiring:
      return "[KVServer] 告警：" + Condition(alert);
    case AlertState::kResolved:
      return "[KVServer] " + Resolved(alert);
    case AlertState::kTest:
      return "[KVServer] 测试告警";
  }
  return {};
}

std::string AlertLogLine(const AlertMessage& alert) {
  // A test alert gets a fixed line with no kind or figures.
  if (alert.state == AlertState::kTest) return "test alert";
  const std::string name(AlertKindName(alert.kind));
  if (alert.state == AlertState::kResolved) {
    // For example: "alert full resolved on QD of pool P01: 20 of 20 seats in use".
    return "alert " + name + " resolved" + EnglishCondition(alert);
  }
  return "alert " + name + EnglishCondition(alert);
}

}  // namespace kv
