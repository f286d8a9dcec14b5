// The kvserver program itself, run as a process on the offscreen platform: the single-instance
// check with and without the install switches, and the end on SIGTERM. Each run has its own
// runtime folder (the lock's place) and program folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "shots/DemoWorkstation.h"
#include "ui/UiTestSupport.h"

namespace kv {
namespace {

using test::TempHome;
using test::WaitUntil;

class KvServerProcessTest : public ::testing::Test {
 protected:
  std::unique_ptr<QProcess> Start(const TempHome& home, QStringList extra = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process->setProcessEnvironment(env);
    QStringList args{QStringLiteral("--home"), QString::fromStdString(home.Path().string())};
    process->start(QStringLiteral(KV_BIN_DIR "/kvserver"), args + extra);
    EXPECT_TRUE(process->waitForStarted(5000));
    return process;
  }

  // The service of that home has opened its control socket: the program is past its start-up.
  static bool Serving(const TempHome& home) {
    return WaitUntil([&] { return std::filesystem::exists(home.Path() / "cfg" / "kvserver.sock"); },
                     15000);
  }

  static void Stop(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
  }

  QTemporaryDir runtime;
};

TEST_F(KvServerProcessTest, SecondStartSaysSoAndEnds) {
  TempHome firstHome(FreeLoopbackTcpPort());
  auto first = Start(firstHome);
  ASSERT_TRUE(Serving(firstHome));

  TempHome secondHome(FreeLoopbackTcpPort());
  auto second = Start(secondHome);
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError())
                  .contains(QStringLiteral("Tallyra专家服务管理器正在运行")));
  EXPECT_EQ(first->state(), QProcess::Running);
  Stop(*first);
}

TEST_F(KvServerProcessTest, InstallSwitchesSkipTheCheck) {
  TempHome firstHome(FreeLoopbackTcpPort());
  auto first = Start(firstHome);
  ASSERT_TRUE(Serving(firstHome));
  for (const char* install : {"-install", "/UNINSTALL", "\\Install"}) {
    SCOPED_TRACE(install);
    TempHome home(FreeLoopbackTcpPort());
    auto another = Start(home, {QString::fromLatin1(install)});
    EXPECT_TRUE(Serving(home));
    EXPECT_EQ(another->state(), QProcess::Running);
    Stop(*another);
  }
  Stop(*first);
}

TEST_F(KvServerProcessTest, BadPoolFileIsReportedAndEndsWithOne) {
  TempHome home(FreeLoopbackTcpPort(), R"({ "pools": [ { "serial": "no id" } ] })");
  auto server = Start(home);
  ASSERT_TRUE(server->waitForFinished(10000));
  EXPECT_EQ(server->exitCode(), 1);
  EXPECT_TRUE(
      QString::fromUtf8(server->readAllStandardError()).contains(QStringLiteral("pools.json")));
}

TEST_F(KvServerProcessTest, TermSignalEndsTheProgramWithoutAsking) {
  TempHome home(FreeLoopbackTcpPort());
  auto server = Start(home);
  ASSERT_TRUE(Serving(home));
  server->terminate();  // SIGTERM
  ASSERT_TRUE(server->waitForFinished(10000));
  EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server->exitCode(), 0);
}

}  // namespace
}  // namespace kv
