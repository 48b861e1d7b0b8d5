// The whole program with the page supervisor's limits set low: a renderer killed mid-run, a
// heartbeat the page never answers and renderer memory above the limit each pause sending, bring
// the page back and go on; every message goes out once and is reported once.
#include "ProgramRun.h"

#include "ProcessRunner.h"

#include <QJsonArray>
#include <QElapsedTimer>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>

namespace {

struct Fault
{
    const char *name;
    QStringList settings;
    /// Injected once the service has recorded two reports (the program is then between messages).
    std::function<void(ProgramRun &)> inject;
    const char *cause; // as the console log names it
    /// The session is back within this after the fault was injected; 0: not timed.
    int backWithinMs = 0;
};

int sentReports(const ProgramRun &run)
{
    int n = 0;
    for (const auto &list : run.reports())
        for (const QJsonObject &r : list)
            n += r.value("Status").toInt() == -1;
    return n;
}

class Supervised : public testing::TestWithParam<Fault>
{
};

TEST_P(Supervised, PausesRecoversAndGoesOnWithNothingLostOrDoubled)
{
    const Fault &fault = GetParam();
    ProgramRun::Options options;
    // Enough messages that sending still goes on after a recovery: a heartbeat fault takes a few
    // messages to be noticed now that a send step takes little more than its pause.
    options.messages = 10;
    options.delaySeconds = 2;
    options.extraSettings << "SupervisorHeartbeatSeconds=1"
                          << "SupervisorAnswerSeconds=2"
                          << "SupervisorRecoverySeconds=90" << fault.settings;
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    if (fault.inject) {
        ASSERT_TRUE(ProcessRunner::waitUntil([&] { return sentReports(run) >= 2; }, 120000))
            << run.consoleLog().right(3000).toStdString();
        QElapsedTimer sinceFault;
        sinceFault.start();
        fault.inject(run);
        if (fault.backWithinMs > 0) {
            EXPECT_TRUE(ProcessRunner::waitUntil([&] { return run.consoleLog().contains("the session is back after"); },
                                                 fault.backWithinMs))
                << run.consoleLog().right(4000).toStdString();
            std::printf("the session was back %lld ms after the fault\n", static_cast<long long>(sinceFault.elapsed()));
        }
    }
    ASSERT_TRUE(run.waitForEnd(300000)) << run.consoleLog().right(4000).toStdString();

    const QString log = run.consoleLog();
    EXPECT_TRUE(log.contains(QLatin1String(fault.cause))) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains("sending paused")) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains("the session is back after")) << log.right(4000).toStdString();
    EXPECT_FALSE(log.contains("recoveries failed in a row"));
    EXPECT_EQ(deliveryProblems(run).join('\n').toStdString(), "");
    EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), options.messages);
    QSet<QString> loads;
    for (const QJsonObject &call : run.pageCalls("WAPI.sendMessageToID"))
        loads.insert(call.value("load").toString());
    EXPECT_GE(loads.size(), 2) << "sending went on in the page load after the recovery\n"
                               << log.right(6000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Supervised,
    testing::Values(
        Fault {"RendererKilled",
               {},
               [](ProgramRun &run) {
                   const QList<qint64> pids = run.rendererPids();
                   ASSERT_FALSE(pids.isEmpty());
                   for (const qint64 pid : pids)
                       ::kill(pid_t(pid), SIGKILL);
               },
               "the page's renderer crashed", 30000},
        Fault {"HeartbeatNeverAnswered",
               {},
               [](ProgramRun &run) {
                   // For this page load only: the reload of the recovery brings the answers back.
                   run.pageEvent(QJsonObject {{"do", "knob"}, {"name", "never"}, {"value", "isConnected"}});
               },
               "the heartbeat was not answered 2 times in a row"},
        Fault {"MemoryAboveLimit", {"SupervisorMemoryLimitMB=1"}, nullptr, "MB is above the limit of 1 MB"}),
    [](const testing::TestParamInfo<Fault> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A renderer that ends while a send waits for WhatsApp's result: the wait ends at once instead of
// running out, the message the page had taken is reported "unknown" (never sent again), and the
// page comes back for the rest.
TEST(RendererKilledDuringASend, EndsTheSendsWaitAtOnceAndGoesOn)
{
    ProgramRun::Options options;
    options.messages = 3;
    options.pageArguments << "--knob" << "sendDelay=40000";
    options.extraSettings << "SupervisorHeartbeatSeconds=1" << "SupervisorAnswerSeconds=2"
                          << "SupervisorRecoverySeconds=90";
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return !run.pageCalls("WAPI.sendMessageToID").isEmpty(); }, 120000))
        << run.consoleLog().right(3000).toStdString();
    // From the reload on, results come at once.
    run.pageKnobs(QJsonObject {{"sendDelay", 0}});
    const QList<qint64> pids = run.rendererPids();
    ASSERT_FALSE(pids.isEmpty());
    QElapsedTimer sinceKill;
    sinceKill.start();
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return run.consoleLog().contains("No result from WhatsApp for the send"); },
                                         30000))
        << run.consoleLog().right(4000).toStdString();
    const qint64 waitEndedMs = sinceKill.elapsed();
    std::printf("the send's wait ended %lld ms after the renderer was killed\n", static_cast<long long>(waitEndedMs));
    // Far below the 60 s wait it ran out before.
    EXPECT_LT(waitEndedMs, 15000);
    ASSERT_TRUE(run.waitForEnd(300000)) << run.consoleLog().right(4000).toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(deliveryProblems(run).join('\n').toStdString(), "");
    EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), options.messages);
    const QList<QJsonObject> first = run.reports().value(options.firstId);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.last().value("Status").toInt(), 1);
    EXPECT_TRUE(first.last().value("ErrorMessage").toString().contains("unknown"))
        << first.last().value("ErrorMessage").toString().toStdString();
    EXPECT_EQ(sentReports(run), options.messages - 1);
}

// With the zygote that forks renderers gone, no renderer can start any more: the separate browser
// starts again and the page comes back; the embedded engine's zygote is part of the program's own
// browser, so the page is given up after a few reloads, and the run ends as a lost connection does,
// soon and with nothing sent twice (the next run sends the rest).
TEST(RendererZygoteKilled, ComesBackInANewBrowserOrEndsTheRunAsALostConnection)
{
    const bool separate = ProcessRunner::separateBrowser();
    ProgramRun::Options options;
    options.messages = 6;
    options.delaySeconds = 2;
    options.extraSettings << "SupervisorHeartbeatSeconds=1" << "SupervisorAnswerSeconds=2"
                          << "SupervisorRecoverySeconds=90";
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return sentReports(run) >= 2; }, 120000))
        << run.consoleLog().right(3000).toStdString();
    const QList<qint64> pids = run.rendererAndZygotePids();
    ASSERT_GE(pids.size(), 2);
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    QElapsedTimer sinceKill;
    sinceKill.start();
    if (separate) {
        EXPECT_TRUE(ProcessRunner::waitUntil([&] { return run.consoleLog().contains("the session is back after"); },
                                             30000))
            << run.consoleLog().right(4000).toStdString();
        ASSERT_TRUE(run.waitForEnd(300000)) << run.consoleLog().right(4000).toStdString();
        EXPECT_EQ(run.process().exitCode(), 0);
        EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), options.messages);
        EXPECT_EQ(deliveryProblems(run).join('\n').toStdString(), "");
        return;
    }
    ASSERT_TRUE(run.waitForEnd(60000)) << run.consoleLog().right(4000).toStdString();
    EXPECT_LT(sinceKill.elapsed(), 45000);
    const QString log = run.consoleLog();
    EXPECT_TRUE(log.contains("the page is not reloaded again")) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains("the run ends as a lost connection does")) << log.right(4000).toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    // Ended without a session; an outcome the page may have had is reported "unknown" at the latest
    // by the next start, so code 3 stands for it.
    EXPECT_TRUE(run.process().exitCode() == 4 || run.process().exitCode() == 3) << run.process().exitCode();
    // Each message went out once at most, and every one sent was reported Sent.
    QMap<QString, int> received;
    for (const QJsonObject &call : run.pageCalls("WAPI.sendMessageToID"))
        received[call.value("args").toArray().at(0).toString()] += 1;
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_GE(sentReports(run), 2);
}

// The separate browser and all its helpers end with the program, even when it is killed outright.
TEST(SeparateBrowser, NoProcessOfItOutlivesTheProgramKilledWithSigkill)
{
    if (!ProcessRunner::separateBrowser())
        GTEST_SKIP() << "only the Chromium engine runs a browser of its own";
    ProgramRun::Options options;
    options.messages = 2;
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    const QString profile = run.programDir() + "/cache-chromium";
    // Up with its page: browser, zygotes, GPU and utility processes, renderers.
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return !run.rendererPids().isEmpty(); }, 60000));
    const long program = long(run.process().processId());
    ASSERT_TRUE(
        ProcessRunner::waitUntil([&] { return ProcessRunner::processTree(program).size() >= 2; }, 10000));
    QList<long> browser = ProcessRunner::processTree(program);
    for (const long pid : ProcessRunner::processesMentioning(profile))
        browser << pid;
    for (const qint64 pid : run.rendererPids())
        browser << long(pid);
    run.kill();
    const auto left = [&] {
        int n = 0;
        for (const long pid : browser)
            n += ProcessRunner::processAlive(pid);
        return n;
    };
    EXPECT_TRUE(ProcessRunner::waitUntil([&] { return left() == 0; }, 10000)) << left() << " left";
}

} // namespace
