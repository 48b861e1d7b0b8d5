// The whole program with a bridge that must not be used: a script that lacks a function the program
// calls, and a bridge that never says it is ready. The session never goes online, nothing reaches
// the page's send function, and the console log says why.
#include "ProgramRun.h"

#include "ProcessRunner.h"

#include <gtest/gtest.h>

namespace {

struct Unusable
{
    const char *name;
    std::function<QByteArray(QByteArray)> bridgeScript;
    QStringList pageKnobs;
    QStringList settings;
    const char *logged; // the console log's reason
};

class UnusableBridge : public testing::TestWithParam<Unusable>
{
};

TEST_P(UnusableBridge, NeverGoesOnlineAndSendsNothing)
{
    const Unusable &row = GetParam();
    ProgramRun::Options options;
    options.messages = 3;
    options.extraSettings << "TestHourCloseSeconds=30" << row.settings;
    options.pageArguments << row.pageKnobs;
    options.bridgeScript = row.bridgeScript;
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    // The program waits offline until its (shortened) hour is over.
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return run.consoleLog().contains("Bridge self-test failed"); }, 120000))
        << run.programOutput().toStdString();
    ASSERT_TRUE(run.waitForEnd(120000)) << run.programOutput().right(3000).toStdString();

    const QString log = run.consoleLog();
    EXPECT_TRUE(log.contains(QLatin1String(row.logged))) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains("WAPI.isLoggedIn,"));
    EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty());
    EXPECT_FALSE(run.pageCalls("getMyNumber").isEmpty()) << "the script was injected";
    for (const auto &list : run.reports())
        for (const QJsonObject &r : list)
            EXPECT_NE(r.value("Status").toInt(), -1) << "nothing is reported Sent";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnusableBridge,
    testing::Values(
        Unusable {"ScriptWithoutSendMessageToId",
                  [](QByteArray script) {
                      // The function's definition goes; everything else of the script stays as it is.
                      const QByteArray definition = "defineWapi('sendMessageToID',";
                      EXPECT_EQ(script.count(definition), 1);
                      script.replace(definition, "defineWapi('sendMessageToID_removed',");
                      return script;
                  },
                  {},
                  {},
                  "the bridge script lacks WAPI.sendMessageToID;"},
        Unusable {"BridgeNeverReady",
                  nullptr,
                  {"--knob", "ready=-1"},
                  {"BridgeReadySeconds=3"},
                  "Bridge self-test failed: the bridge did not become ready within 3 s; nothing is sent"}),
    [](const testing::TestParamInfo<Unusable> &info) { return std::string(info.param.name); });

TEST(BridgeSelfTestRun, CompleteScriptPassesAndSendsEachMessageOnce)
{
    ProgramRun::Options options;
    options.messages = 3;
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(240000)) << run.programOutput().right(3000).toStdString();
    EXPECT_FALSE(run.consoleLog().contains("Bridge self-test failed"));
    EXPECT_FALSE(run.pageCalls("WAPI.isReady").isEmpty()) << "the readiness was asked";
    EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), 3);
    EXPECT_EQ(deliveryProblems(run).join('\n').toStdString(), "");
}

} // namespace
