// Every way a run ends, on each browser engine: the process exits by itself with the code the README
// documents, never by a signal (a crash or a stop it did not catch), whatever ended it and whenever.
#include "ProcessRunner.h"
#include "ProgramRun.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

struct EndCase
{
    const char *name;
    int code;
    std::function<void(ProgramRun::Options &)> arrange;
    /// Runs while the program does; empty: only wait for its end.
    std::function<void(ProgramRun &)> during;
};

void signal(ProgramRun &run, int sig)
{
    ::kill(pid_t(run.process().processId()), sig);
}

// Before the login: the page shows its code and nobody scans it.
void beforeLogin(ProgramRun::Options &o)
{
    o.pageArguments = QStringList {"--knob", "scan=-1"};
}

void whenThePageRuns(ProgramRun &run)
{
    // Its renderer runs: the page is up and shows its code.
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return !run.rendererPids().isEmpty(); }, 60000))
        << run.consoleLog().right(3000).toStdString();
}

const EndCase kCases[] = {
    {"hourClose", 0,
     [](ProgramRun::Options &o) {
         o.messages = 1;
         o.delaySeconds = 120;
         o.extraSettings << "TestHourCloseSeconds=20";
     },
     {}},
    {"refusedStart", 2,
     [](ProgramRun::Options &o) {
         o.arguments = QStringList {"-autosend", "soapurl=notaurl", "entityid=1000", "username=demo", "password=demo"};
     },
     {}},
    // The program without -autosend, as a service runs it headless: EXIT's code.
    {"sigtermBeforeLoginHeadless", 0,
     [](ProgramRun::Options &o) {
         beforeLogin(o);
         o.arguments = QStringList {"-headless"};
     },
     [](ProgramRun &run) {
         whenThePageRuns(run);
         signal(run, SIGTERM);
     }},
    // Unattended and never logged in: nobody scanned the code.
    {"sigintBeforeLogin", 4, beforeLogin,
     [](ProgramRun &run) {
         whenThePageRuns(run);
         signal(run, SIGINT);
     }},
    {"sighupBeforeLoginHeadless", 4,
     [](ProgramRun::Options &o) {
         beforeLogin(o);
         o.arguments = QStringList {"-headless", "-autosend"};
     },
     [](ProgramRun &run) {
         whenThePageRuns(run);
         signal(run, SIGHUP);
     }},
    // The send waits for WhatsApp's result when the stop comes; its outcome is reported either way.
    {"sigtermDuringASend", 0,
     [](ProgramRun::Options &o) {
         o.messages = 2;
         o.delaySeconds = 120;
         o.pageArguments << "--knob" << "sendDelay=8000";
     },
     [](ProgramRun &run) {
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return !run.pageCalls("WAPI.sendMessageToID").isEmpty(); }, 60000));
         signal(run, SIGTERM);
     }},
    {"sigtermWhileClosing", 0,
     [](ProgramRun::Options &o) {
         o.messages = 1;
         o.delaySeconds = 120;
     },
     [](ProgramRun &run) {
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return !run.reports().isEmpty(); }, 60000));
         signal(run, SIGTERM);
         // Within the 5 s of the close: each of these finds it under way.
         ProcessRunner::waitUntil([] { return false; }, 1500);
         signal(run, SIGTERM);
         ProcessRunner::waitUntil([] { return false; }, 1500);
         signal(run, SIGINT);
     }},
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramEnds : public ::testing::TestWithParam<EndCase>
{
};

TEST_P(ProgramEnds, WithItsDocumentedCodeNeverBySignal)
{
    const EndCase &c = GetParam();
    ProgramRun::Options options;
    c.arrange(options);
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    ASSERT_TRUE(run.start());
    if (c.during)
        c.during(run);
    ASSERT_TRUE(run.waitForEnd(120000)) << run.programOutput().right(3000).toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.programOutput().right(3000).toStdString();
    EXPECT_EQ(run.process().exitCode(), c.code) << run.programOutput().right(3000).toStdString();
    // Whatever went to the page was reported, sent or unknown: nothing is left for the next start.
    const auto reports = run.reports();
    for (const QJsonObject &call : run.pageCalls("WAPI.sendMessageToID")) {
        const QString chat = call.value("args").toArray().at(0).toString();
        const int id = run.firstId() + chat.mid(8, 5).toInt() - 50000;
        const QList<QJsonObject> list = reports.value(id);
        EXPECT_TRUE(!list.isEmpty() && list.last().value("Status").toInt() != 0) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramEnds, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
