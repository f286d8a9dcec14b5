// The kvserver program itself, run as a process on the offscreen platform: the single-instance
// check with and without the install switches, and the end on SIGTERM. Each run has its own
// runtime folder (the lock's place) and program folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <vector>

#include "shots/DemoWorkstation.h"
#include "ui/UiTestSupport.h"

namespace kv {
namespace {

using test::WaitUntil;

class KvServerProcessTest : public ::testing::Test {
 protected:
  // A program folder of the test's own, serving on a free loopback port.
  const ProgramHome& NewHome(const char* pools = test::kTwoPools) {
    homes.push_back(std::make_unique<ProgramHome>("kvui"));
    test::WriteLoopbackServer(*homes.back(), FreeLoopbackTcpPort(), pools);
    return *homes.back();
  }

  std::unique_ptr<QProcess> Start(const ProgramHome& home, QStringList extra = {}) {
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
  static bool Serving(const ProgramHome& home) {
    return WaitUntil([&] { return std::filesystem::exists(home.Path() / "cfg" / "kvserver.sock"); },
                     15000);
  }

  static void Stop(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
  }

  QTemporaryDir runtime;
  std::vector<std::unique_ptr<ProgramHome>> homes;
};

TEST_F(KvServerProcessTest, SecondStartSaysSoAndEnds) {
  const ProgramHome& firstHome = NewHome();
  auto first = Start(firstHome);
  ASSERT_TRUE(Serving(firstHome));

  const ProgramHome& secondHome = NewHome();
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
  const ProgramHome& firstHome = NewHome();
  auto first = Start(firstHome);
  ASSERT_TRUE(Serving(firstHome));
  for (const char* install : {"-install", "/UNINSTALL", "\\Install"}) {
    SCOPED_TRACE(install);
    const ProgramHome& home = NewHome();
    auto another = Start(home, {QString::fromLatin1(install)});
    EXPECT_TRUE(Serving(home));
    EXPECT_EQ(another->state(), QProcess::Running);
    Stop(*another);
  }
  Stop(*first);
}

TEST_F(KvServerProcessTest, BadPoolFileIsReportedAndEndsWithOne) {
  const ProgramHome& home = NewHome(R"({ "pools": [ { "serial": "no id" } ] })");
  auto server = Start(home);
  ASSERT_TRUE(server->waitForFinished(10000));
  EXPECT_EQ(server->exitCode(), 1);
  EXPECT_TRUE(
      QString::fromUtf8(server->readAllStandardError()).contains(QStringLiteral("pools.json")));
}

TEST_F(KvServerProcessTest, TermSignalEndsTheProgramWithoutAsking) {
  const ProgramHome& home = NewHome();
  auto server = Start(home);
  ASSERT_TRUE(Serving(home));
  server->terminate();  // SIGTERM
  ASSERT_TRUE(server->waitForFinished(10000));
  EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server->exitCode(), 0);
}

}  // namespace
}  // namespace kv
