/*
 * Implements the window-test helpers: WaitUntil forwards to ProcessEventsUntil, BoxCatcher polls
 * for modal message boxes and answers them, and WriteLoopbackServer fills a program folder's
 * config and pool file.
 */
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>

#include "shots/EventWait.h"

namespace kv::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  return ProcessEventsUntil(done, timeoutMs);
}

BoxCatcher::BoxCatcher(QMessageBox::StandardButton answer) : answer_(answer) {
  // Every 10 ms the timer looks at the active modal widget; if it is a message box, its text is
  // kept and the chosen button, else Ok, is clicked, or the box is rejected when it has neither.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    texts_ << box->text();
    QAbstractButton* button = box->button(answer_);
    if (!button) button = box->button(QMessageBox::Ok);
    if (button) {
      button->click();
    } else {
      box->reject();
    }
  });
  timer_.start(10);
}

const char kTwoPools[] = R"({ "pools": [
  { "id": "P01", "serial": "SN-0001",
    "fixed": [ { "kind": "QD", "nodes": 20 }, { "kind": "QS", "nodes": 5 } ] },
  { "id": "P02", "serial": "SN-0002",
    "description": "*{SA|造价审计|专业版}#{SH|审核}${QA|2003-2008国标清单}%{QA|TJ|土建}",
    "products": [ { "code": "SA", "nodes": 30, "info": "{SA\u0001P02}" } ] } ] })";

void WriteLoopbackServer(const ProgramHome& home, int tcpPort, const char* pools) {
  home.WriteConfig(IniText(LoopbackServerSections(0, tcpPort, 600000), "\n"));
  home.WritePools(pools);
}

}  // namespace kv::test
