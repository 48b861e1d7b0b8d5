// A separate browser that cannot be used ends an unattended run at once with exit code 1, the reason
// on stderr and in the console log: one whole-program run per way a browser can be broken.
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

struct BrokenBrowser
{
    const char *name;
    /// Shell script body of the browser; empty: `executable` as it stands.
    QByteArray script;
    const char *executable;
    /// The file is left without execute permission.
    bool notExecutable;
    /// Part of the reason on stderr.
    const char *reason;
};

void PrintTo(const BrokenBrowser &b, std::ostream *os)
{
    *os << b.name;
}

class BrokenBrowsers : public ::testing::TestWithParam<BrokenBrowser>
{
};

TEST_P(BrokenBrowsers, EndAnUnattendedRunWithinThirtySecondsWithExitCodeOneAndTheReason)
{
    const BrokenBrowser &b = GetParam();
    TempDir browserDir;
    QString executable = QString::fromLatin1(b.executable);
    if (!b.script.isEmpty() || b.notExecutable) {
        executable = browserDir.file("chromium");
        QFile f(executable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + b.script + "\n");
        f.close();
        f.setPermissions(b.notExecutable ? QFile::ReadOwner | QFile::WriteOwner
                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ProgramRun::Options options;
    options.messages = 1;
    options.extraSettings << "BrowserEngine=chromium"
                          << "BrowserExecutable=" + executable;
    ProgramRun run(options);
    ASSERT_TRUE(run.simulatorsStarted());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForEnd(60000)) << run.programOutput().right(3000).toStdString();
    const qint64 took = clock.elapsed();
    const QString out = run.programOutput();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 1) << out.right(3000).toStdString();
    EXPECT_LT(took, 30000) << "ended " << took << " ms after its start";
    const QString line = "Dovrelay: The browser runtime could not be used: ";
    EXPECT_TRUE(out.contains(line) && out.section(line, 1).section('\n', 0, 0).contains(b.reason))
        << "stderr: " << out.right(3000).toStdString();
    EXPECT_TRUE(run.consoleLog().contains("The browser runtime could not be used: "))
        << run.consoleLog().right(3000).toStdString();
    EXPECT_TRUE(run.consoleLog().contains(b.reason));
    // Nothing that names another cause.
    EXPECT_FALSE(out.contains("Console has not yet obtained"));
    EXPECT_FALSE(out.contains("Error on showing qr"));
    EXPECT_TRUE(run.pageCalls("WAPI.sendMessageToID").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BrokenBrowsers,
    ::testing::Values(
        BrokenBrowser{"Missing", {}, "/nonexistent/chromium", false, "was not found or cannot be run"},
        BrokenBrowser{"NotExecutable", "exit 0", nullptr, true, "was not found or cannot be run"},
        BrokenBrowser{"ExitsAtOnce", {}, "/bin/false", false, "ended (exit code 1) before its page answered"},
        BrokenBrowser{"AnswersGarbage", "printf 'garbage\\000' >&4; exec sleep 60", nullptr, false,
                      "not a JSON object"},
        BrokenBrowser{"HangsWithoutAnswering", "exec sleep 60", nullptr, false,
                      "did not answer on its DevTools pipe within 14 s"}),
    [](const ::testing::TestParamInfo<BrokenBrowser> &info) { return std::string(info.param.name); });

} // namespace
