// What the business system that starts the program learns from its exit code: one real run per way
// it ends, against both simulators, on each browser engine. The process exits by itself with the
// documented code, never by a signal (a crash, or a stop it did not catch). A short hour close keeps
// the runs that end by it quick.
#include "ProcessRunner.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>

namespace {

struct ExitCase
{
    const char *name;
    int code;
    std::function<void(ProgramRun::Options &)> arrange;
    /// Changes the program folder before the start; may be empty.
    std::function<void(ProgramRun &)> before;
    /// Runs while the program does; empty: only wait for its end.
    std::function<void(ProgramRun &)> during;
    std::function<void(ProgramRun &)> check;
};

bool reportArrived(const ProgramRun &run)
{
    return !run.reports().isEmpty();
}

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

void noCheck(ProgramRun &) {}

const ExitCase kCases[] = {
    {"hourCloseWhileOnlineIsAsDesigned", 0,
     [](ProgramRun::Options &o) {
         o.messages = 1;
         o.delaySeconds = 120; // the pause keeps the end-of-queue close away: the hour close ends the run
         o.extraSettings << "TestHourCloseSeconds=25";
     },
     {},
     {},
     [](ProgramRun &run) { EXPECT_EQ(run.reports().value(9001).value(0).value("Status").toInt(), -1); }},
    {"refusedServiceAddress", 2,
     [](ProgramRun::Options &o) {
         o.arguments = QStringList {"-autosend", "soapurl=notaurl", "entityid=1000", "username=demo", "password=demo"};
     },
     {},
     {},
     [](ProgramRun &run) {
         const QString refusal = "Invalid service address: the address must begin with http:// or https://.";
         EXPECT_TRUE(run.programOutput().contains(refusal)) << "on stderr: " << run.programOutput().right(2000).toStdString();
         EXPECT_TRUE(run.consoleLog().contains(refusal));
         // A close already decided starts no login, so nothing follows that did not happen.
         EXPECT_FALSE(run.consoleLog().contains("Console has not yet obtained"));
         EXPECT_FALSE(run.consoleLog().contains("Error on showing qr"));
         EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty());
         EXPECT_TRUE(run.businessRecord().isEmpty()) << "no load with a refused address";
     }},
    {"journalCannotBeOpened", 1,
     [](ProgramRun::Options &o) {
         o.messages = 1;
         o.extraSettings << "TestHourCloseSeconds=20";
     },
     // A folder where the database goes.
     [](ProgramRun &run) { ASSERT_TRUE(QDir(run.programDir()).mkdir("SendJournal.sqlite")); },
     {},
     [](ProgramRun &run) { EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty()); }},
    {"reportsThatDoNotArrive", 3,
     [](ProgramRun::Options &o) {
         o.messages = 1;
         o.businessArguments << "--fault-on" << "Outgoing_set" << "--soap-fault" << "Service busy";
     },
     {},
     {},
     [](ProgramRun &run) {
         EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), 1);
         EXPECT_TRUE(run.consoleLog().contains("Update outgoing failed. OutgoingId: 9001"));
     }},
    {"stopFromTheSystemClosesAsExitDoes", 0,
     [](ProgramRun::Options &o) {
         o.messages = 3;
         o.delaySeconds = 120; // the run would wait two minutes for the second message
     },
     {},
     [](ProgramRun &run) {
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return reportArrived(run); }, 30000));
         signal(run, SIGTERM);
     },
     [](ProgramRun &run) {
         EXPECT_EQ(run.reports().value(9001).value(0).value("Status").toInt(), -1);
         EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), 1);
         EXPECT_TRUE(run.consoleLog().contains("The system asked the program to end")) << run.consoleLog().right(2000).toStdString();
     }},
    {"headlessWithoutAnAccount", 2,
     [](ProgramRun::Options &o) { o.arguments = QStringList {"-headless", "-autosend"}; },
     // Nothing to log in with: no settings file, no values on the line.
     [](ProgramRun &run) { ASSERT_TRUE(QFile::remove(run.programDir() + "/Settings.ini")); },
     {},
     [](ProgramRun &run) {
         EXPECT_TRUE(run.programOutput().contains("Settings.ini lacks the account")) << run.programOutput().right(2000).toStdString();
         EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty());
         EXPECT_TRUE(run.businessRecord().isEmpty());
     }},
    {"phoneEndedTheSession", 4,
     [](ProgramRun::Options &o) {
         o.messages = 1;
         o.delaySeconds = 120;
         o.extraSettings << "TestHourCloseSeconds=35";
     },
     {},
     [](ProgramRun &run) {
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return reportArrived(run); }, 30000));
         run.pageKnobs(QJsonObject {{"scan", -1}}); // nobody scans the new code
         run.pageEvent(QJsonObject {{"do", "logout"}});
     },
     [](ProgramRun &run) { EXPECT_EQ(run.reports().value(9001).size(), 1); }},
    // The stops from the system: before the login (a -headless run without -autosend, as a service
    // may run it, ends as EXIT does, its close showing no wait window; unattended runs without a
    // session), during a send (its outcome is reported either way), and repeated while the close is
    // under way.
    {"sigtermBeforeLoginHeadless", 0,
     [](ProgramRun::Options &o) {
         beforeLogin(o);
         o.arguments = QStringList {"-headless"};
     },
     {},
     [](ProgramRun &run) {
         whenThePageRuns(run);
         signal(run, SIGTERM);
     },
     [](ProgramRun &run) {
         EXPECT_FALSE(run.programOutput().contains("A window was made in a headless run"))
             << run.programOutput().right(2000).toStdString();
     }},
    {"sigintBeforeLogin", 4, beforeLogin, {},
     [](ProgramRun &run) {
         whenThePageRuns(run);
         signal(run, SIGINT);
     },
     noCheck},
    {"sighupBeforeLoginHeadless", 4,
     [](ProgramRun::Options &o) {
         beforeLogin(o);
         o.arguments = QStringList {"-headless", "-autosend"};
     },
     {},
     [](ProgramRun &run) {
         whenThePageRuns(run);
         signal(run, SIGHUP);
     },
     noCheck},
    {"sigtermDuringASend", 0,
     [](ProgramRun::Options &o) {
         o.messages = 2;
         o.delaySeconds = 120;
         o.pageArguments << "--knob" << "sendDelay=8000";
     },
     {},
     [](ProgramRun &run) {
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return !run.pageCalls("WAPI.sendMessageToID").isEmpty(); }, 60000));
         signal(run, SIGTERM);
     },
     [](ProgramRun &run) {
         EXPECT_EQ(run.pageCalls("WAPI.sendMessageToID").size(), 1);
         EXPECT_NE(run.reports().value(9001).value(0).value("Status").toInt(), 0) << "reported sent or unknown";
     }},
    {"sigtermWhileClosing", 0,
     [](ProgramRun::Options &o) {
         o.messages = 1;
         o.delaySeconds = 120;
     },
     {},
     [](ProgramRun &run) {
         ASSERT_TRUE(ProcessRunner::waitUntil([&] { return reportArrived(run); }, 60000));
         signal(run, SIGTERM);
         // Within the 5 s of the close: each of these finds it under way.
         ProcessRunner::waitUntil([] { return false; }, 1500);
         signal(run, SIGTERM);
         ProcessRunner::waitUntil([] { return false; }, 1500);
         signal(run, SIGINT);
     },
     [](ProgramRun &run) { EXPECT_EQ(run.reports().value(9001).value(0).value("Status").toInt(), -1); }},
};

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExitCodes : public ::testing::TestWithParam<ExitCase>
{
};

TEST_P(ExitCodes, TellWhatTheRunEndedAs)
{
    const ExitCase &c = GetParam();
    ProgramRun::Options options;
    c.arrange(options);
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    if (c.before)
        c.before(run);
    ASSERT_TRUE(run.start());
    if (c.during)
        c.during(run);
    ASSERT_TRUE(run.waitForEnd(150000)) << run.programOutput().right(3000).toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.programOutput().right(3000).toStdString();
    EXPECT_EQ(run.process().exitCode(), c.code) << run.programOutput().right(3000).toStdString();
    c.check(run);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExitCodes, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
