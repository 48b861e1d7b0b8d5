// The whole program started as a real process from a temporary folder.
#include "ProcessRunner.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ProcessRunner;

namespace {

// Runs one copied executable inside one TempDir and holds the folder by reference, so the TempDir
// must be declared before the Program and outlive it, as every test here does.
class Program
{
public:
    explicit Program(const TempDir &dir) : m_dir(dir)
    {
        m_exe = copyExecutable(binaryDir() + "/src/app/Dovrelay", dir.path());
        QProcessEnvironment env = childEnvironment();
        env.insert("DOVRELAY_READY_FILE", dir.file("ready"));
        m_process.setProcessEnvironment(env);
        // Started from the root directory, the program cannot find or leave files in its own
        // folder through a relative path, so whatever the tests read there was placed by full
        // path.
        m_process.setWorkingDirectory("/");
    }
    ~Program()
    {
        // A test that stops at a failed ASSERT still gets here, so no process is left behind. The
        // wait lets the kill take effect before the QProcess member is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void start(QProcessEnvironment extra = {}, const QStringList &arguments = {})
    {
        // The extra variables are laid over the environment set in the constructor:
        // DOVRELAY_READY_FILE stays unless the caller names the same key. An empty set changes
        // nothing.
        if (!extra.isEmpty()) {
            QProcessEnvironment env = m_process.processEnvironment();
            for (const QString &k : extra.keys())
                env.insert(k, extra.value(k));
            m_process.setProcessEnvironment(env);
        }
        m_process.start(m_exe, arguments);
        // A failed ASSERT returns from this helper only, and the calling test carries on.
        // waitReady() then sees a process that is not running and gives up at once.
        ASSERT_TRUE(m_process.waitForStarted());
    }
    bool waitReady(int ms = 30000)
    {
        // The wait ends on the ready file or on the end of the process, so a failed start does not
        // use up the full 30 s. The file is checked again afterwards because the first condition
        // alone does not tell the two apart.
        return waitUntil([&] { return QFile::exists(m_dir.file("ready")) || m_process.state() == QProcess::NotRunning; }, ms)
               && QFile::exists(m_dir.file("ready"));
    }
    QProcess &process() { return m_process; }

private:
    const TempDir &m_dir;
    QString m_exe;
    QProcess m_process;
};

QString sleeperNamed(const TempDir &dir, const QString &name)
{
    return ProcessRunner::sleeperNamed(dir.path(), name);
}

bool alive(long pid)
{
    return processAlive(pid);
}

} // namespace

TEST(StartUp, FirstStartReachesTheLoopWithFreshRuntimeSettings)
{
    TempDir dir;
    dir.write("ConfVIdever.ini", "[Videver Comp]\r\nDlls=stale\r\n");
    Program program(dir);
    program.start();
    ASSERT_TRUE(program.waitReady()) << program.process().readAllStandardError().toStdString();
    const QByteArray ini = dir.read("ConfVIdever.ini");
    EXPECT_TRUE(ini.contains("Dlls=libcef.dll / chrome_elf.dll")) << "a stale file is rebuilt";
    EXPECT_TRUE(ini.contains("Locales=locales"));
    EXPECT_TRUE(QFileInfo(dir.file("LogVidever")).isDir());
}

TEST(StartUp, SecondStartLeavesTestTxtAndEndsWithoutTouchingTheFirst)
{
    TempDir first, second;
    Program a(first);
    a.start();
    ASSERT_TRUE(a.waitReady());
    // Taken only after the ready file exists, when start-up has finished with the settings, so the
    // comparison at the end shows changes made by the second start alone.
    const QByteArray firstIni = first.read("ConfVIdever.ini");

    second.write("ConfVIdever.ini", "[Mine]\r\nkept=1\r\n");
    Program b(second);
    QElapsedTimer clock;
    clock.start();
    b.start();
    ASSERT_TRUE(b.process().waitForFinished(15000));
    EXPECT_EQ(b.process().exitCode(), 0);
    // The clock starts before the process does, so launching it counts towards the 3900 ms.
    // Together with the wait above, the second start must last between 3.9 s and about 15 s.
    EXPECT_GE(clock.elapsed(), 3900);
    EXPECT_EQ(second.read("test.txt"), (second.path() + "/ConfVIdever.ini\r\nExists\r\n").toUtf8());
    EXPECT_FALSE(QFile::exists(second.file("ready"))) << "no window, no message loop";
    EXPECT_EQ(second.read("ConfVIdever.ini"), QByteArray("[Mine]\r\nkept=1\r\n")) << "the second start touches no settings";
    EXPECT_EQ(a.process().state(), QProcess::Running);
    EXPECT_EQ(first.read("ConfVIdever.ini"), firstIni);
}

// The test's programs run in an instance scope of their own (the test main sets it): the scan ends
// leftovers of the program's folder, as the account's scan ends those of the account.
TEST(StartUp, EndsStaleInstanceOfTheAccountOnly)
{
    TempDir dir, others;
    const long stale = startDetachedSleeper(sleeperNamed(dir, "DOVRELAY"));
    const long similar = startDetachedSleeper(sleeperNamed(dir, "Dovrelay-old"));
    const long otherScope = startDetachedSleeper(sleeperNamed(others, "DOVRELAY"));
    ASSERT_TRUE(alive(stale));
    Program program(dir);
    program.start();
    ASSERT_TRUE(program.waitReady());
    EXPECT_TRUE(waitUntil([&] { return !alive(stale); }, 5000)) << "the leftover in another letter case is ended";
    EXPECT_TRUE(alive(similar));
    EXPECT_TRUE(alive(otherScope)) << "a program of another folder belongs to another test's scope";
    EXPECT_EQ(program.process().state(), QProcess::Running) << "never the current process";
    for (long pid : {similar, otherScope})
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(StartUp, MissingRuntimeResourcesEndWithOneLineAndNoWindow)
{
    TempDir dir;
    Program program(dir);
    QProcessEnvironment env;
    env.insert("QTWEBENGINE_RESOURCES_PATH", dir.file("nowhere"));
    program.start(env);
    ASSERT_TRUE(program.process().waitForFinished(15000));
    // exitCode() means something only after a normal exit, so a crash has to be ruled out before
    // the code is compared.
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 1);
    const QByteArray err = program.process().readAllStandardError();
    EXPECT_TRUE(err.contains("Dovrelay: the browser runtime cannot start")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("ready")));
}

TEST(StartUp, HelpPrintsUsageAndExitCodesAndStartsNothing)
{
    TempDir dir;
    Program program(dir);
    program.start({}, {"--help"});
    ASSERT_TRUE(program.process().waitForFinished(10000));
    EXPECT_EQ(program.process().exitCode(), 0);
    const QString out = QString::fromUtf8(program.process().readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("Usage: Dovrelay")) << out.toStdString();
    for (const char *line : {"  0  the run ended as designed", "  1  start-up failed", "  2  the command line was refused",
                             "  3  outcomes were left unreported", "  4  an unattended run ended without a WhatsApp session"})
        EXPECT_TRUE(out.contains(line)) << line;
    // Only what the program folder was made with: the program and its engine module.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList {"Dovrelay", "dovrelay-webengine.so"}))
        << "no settings, no runtime files, no lock record";
}
