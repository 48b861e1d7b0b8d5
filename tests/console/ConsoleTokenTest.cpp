/*
 * Exercises the token kept in a file and the sessions that run out. The token tests put everything
 * through loadOrCreate: a missing file is created, a good one is read back, and a bad one yields
 * an invalid token with an error. Each works in a temporary folder of its own, so no token carries
 * over. The session test runs on real time and needs about 0.4 seconds.
 */
#include "ConsoleSessions.h"
#include "ConsoleToken.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(ConsoleToken, MadeOncePrivateThenReadBack)
{
    TempDir dir;
    const QString path = dir.file(ConsoleToken::kFileName);
    const ConsoleToken first = ConsoleToken::loadOrCreate(path);
    ASSERT_TRUE(first.isValid()) << first.error().toStdString();
    EXPECT_TRUE(first.created());
    EXPECT_EQ(first.value().size(), 64);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Tested by mask and not by equality, because Qt may also report the ReadUser and WriteUser
    // flags for the same file.
    EXPECT_EQ(QFile::permissions(path) & (others | QFileDevice::ExeOwner), QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Nothing of the private temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{ConsoleToken::kFileName});

    const ConsoleToken again = ConsoleToken::loadOrCreate(path);
    ASSERT_TRUE(again.isValid());
    EXPECT_FALSE(again.created());
    EXPECT_EQ(again.value(), first.value());
    EXPECT_EQ(again.fingerprint(), first.fingerprint());
    EXPECT_FALSE(first.fingerprint().isEmpty());
    // The fingerprint is written to the log, so it must not be a piece of the token itself.
    EXPECT_FALSE(first.value().contains(first.fingerprint().toLatin1()));

    // Two tokens made apart differ.
    TempDir other;
    EXPECT_NE(ConsoleToken::loadOrCreate(other.file(ConsoleToken::kFileName)).value(), first.value());
}

TEST(ConsoleToken, FileThatCannotServeIsRefusedAndKept)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        QFileDevice::Permissions permissions;
    };
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Well formed, so the first case can fail only for its permissions, and its first 63
    // characters only for their length.
    const QByteArray good(64, 'a');
    const Case cases[] = {
        {"readable by others", good, owner | QFileDevice::ReadOther | QFileDevice::ReadGroup},
        {"not a token", "hello\n", owner},
        {"short", good.left(63), owner},
        {"upper case hex", QByteArray(64, 'A'), owner},
        {"empty", "", owner},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const QString path = dir.write(ConsoleToken::kFileName, c.content);
        QFile::setPermissions(path, c.permissions);
        const ConsoleToken t = ConsoleToken::loadOrCreate(path);
        EXPECT_FALSE(t.isValid()) << c.name;
        EXPECT_FALSE(t.error().isEmpty()) << c.name;
        // For the empty file this offers an empty credential, which must not match a token that
        // failed to load.
        EXPECT_FALSE(t.matches(c.content)) << c.name;
        // An operator's file is never replaced behind their back.
        EXPECT_EQ(dir.read(ConsoleToken::kFileName), c.content) << c.name;
    }
    const ConsoleToken noFolder =
        ConsoleToken::loadOrCreate(QStringLiteral("/nonexistent-dir/ConsoleToken.txt"));
    EXPECT_FALSE(noFolder.isValid());
    EXPECT_FALSE(noFolder.error().isEmpty());
}

TEST(ConsoleToken, MatchesOnlyTheWholeToken)
{
    TempDir dir;
    const ConsoleToken t = ConsoleToken::loadOrCreate(dir.file(ConsoleToken::kFileName));
    ASSERT_TRUE(t.isValid());
    QByteArray flipped = t.value();
    // Changes only the last of the 64 characters, which a comparison that stops early would miss.
    flipped[63] = flipped[63] == '0' ? '1' : '0';
    EXPECT_TRUE(t.matches(t.value()));
    EXPECT_FALSE(t.matches(flipped));
    EXPECT_FALSE(t.matches(t.value().left(63)));
    EXPECT_FALSE(t.matches(t.value() + "0"));
    EXPECT_FALSE(t.matches(QByteArray()));
    EXPECT_FALSE(ConsoleToken().matches(QByteArray()));
}

} // namespace

TEST(ConsoleSessions, EndAtTheirMaximumAgeThoughInUse)
{
    // The 30 second idle limit lies beyond the loop's 5 seconds, so only the 400 ms maximum age
    // can end the session.
    ConsoleSessions sessions(std::chrono::seconds(30), std::chrono::milliseconds(400));
    const QByteArray id = sessions.open();
    ASSERT_EQ(id.size(), 64);
    EXPECT_NE(sessions.open(), id);
    EXPECT_FALSE(sessions.use(id.left(63) + (id.endsWith('0') ? "1" : "0")));
    // Used all the time, so never idle: still ended once it is old enough.
    QElapsedTimer clock;
    clock.start();
    while (sessions.use(id) && clock.elapsed() < 5000)
        QThread::msleep(20);
    // The clock starts slightly after the session was opened, so it may show a little under 400
    // ms; 380 allows for that.
    EXPECT_GE(clock.elapsed(), 380);
    EXPECT_LT(clock.elapsed(), 5000);
    // The second session was never used after opening, so a count of 0 shows that it too is
    // dropped without being asked for.
    EXPECT_EQ(sessions.count(), 0) << "expired ones are forgotten";
}
