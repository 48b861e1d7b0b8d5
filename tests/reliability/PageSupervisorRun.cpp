// The whole program with the page supervisor's limits set low: a renderer killed mid-run, a
// heartbeat the page never answers and renderer memory above the limit each pause sending, bring
// the page back and go on; every message goes out once and is reported once.
#include "ProgramRun.h"

#include "ProcessRunner.h"

#include <QJsonArray>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

struct Fault
{
    const char *name;
    QStringList settings;
    /// Injected once the service has recorded two reports (the program is then between messages).
    std::function<void(ProgramRun &)> inject;
    const char *cause; // as the console log names it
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
        fault.inject(run);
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
               "the page's renderer crashed"},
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
