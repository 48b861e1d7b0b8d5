// The whole program with a bridge script that lacks a function it calls: the session never goes
// online, nothing reaches the page's send function, and the console log names what is missing.
#include "ProgramRun.h"

#include "ProcessRunner.h"

#include <gtest/gtest.h>

TEST(BridgeSelfTestRun, ScriptWithoutSendMessageToIdNeverGoesOnlineAndSendsNothing)
{
    ProgramRun::Options options;
    options.messages = 3;
    options.extraSettings << "TestHourCloseSeconds=30";
    options.bridgeScript = [](QByteArray script) {
        // The function's definition goes; everything else of the script stays as it is.
        const QByteArray definition = "defineWapi('sendMessageToID',";
        EXPECT_EQ(script.count(definition), 1);
        script.replace(definition, "defineWapi('sendMessageToID_removed',");
        return script;
    };
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    // The program waits offline until its (shortened) hour is over.
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return run.consoleLog().contains("Bridge self-test failed"); }, 120000))
        << run.programOutput().toStdString();
    ASSERT_TRUE(run.waitForEnd(120000)) << run.programOutput().right(3000).toStdString();

    const QString log = run.consoleLog();
    EXPECT_TRUE(log.contains("the bridge script lacks WAPI.sendMessageToID;")) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains("WAPI.isLoggedIn,")) << "only the missing function is named";
    EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty());
    EXPECT_FALSE(run.pageCalls("getMyNumber").isEmpty()) << "the script was injected";
    for (const auto &list : run.reports())
        for (const QJsonObject &r : list)
            EXPECT_NE(r.value("Status").toInt(), -1) << "nothing is reported Sent";
}

TEST(BridgeSelfTestRun, CompleteScriptPassesAndSendsEachMessageOnce)
{
    ProgramRun::Options options;
    options.messages = 3;
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(240000)) << run.programOutput().right(3000).toStdString();
    EXPECT_FALSE(run.consoleLog().contains("Bridge self-test failed"));
    EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), 3);
    EXPECT_EQ(deliveryProblems(run).join('\n').toStdString(), "");
}
