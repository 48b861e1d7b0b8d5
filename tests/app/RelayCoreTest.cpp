// The relay core against the business simulator, with a recording bridge in place of the real page
// (the page itself is covered by the whole-program tests). It runs under a QCoreApplication: no
// widget exists in this binary.
#include "Dialogs.h"
#include "FakeBridge.h"
#include "RelayCoreTestAccess.h"
#include "LocalizedTexts.h"
#include "LoopbackProxy.h"
#include "SecretStore.h"
#include "ProcessRunner.h"
#include "ProgramArguments.h"
#include "SendJournal.h"
#include "SenderBridge.h"
#include "SimulatorProcess.h"
#include "TCEFConfig.h"
#include "TempDir.h"
#include "RelayConsoleSource.h"
#include "RelayCore.h"
#include "UserRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class Sender : public ::testing::Test
{
protected:
    void start(const QByteArray &queue, const QStringList &simArgs = {}, const QStringList &programArgs = {})
    {
        QStandardPaths::setTestModeEnabled(true);
        platform::UserRegistry().WriteString("LastSent", QString()); // no pause owed from another test
        qputenv("DOVRELAY_KEY_FILE", dir.file("secret.key").toLocal8Bit());
        TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
        GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
        m_oldHandler = Dialogs::setHandler([this](const Dialogs::Request &r) {
            messages << r.text;
            return QMessageBox::Ok;
        });
        dir.write("queue.json", queue);
        sim = std::make_unique<SimulatorProcess>(
            "sim/business/dovrelay-business-sim",
            QStringList {"--queue", dir.file("queue.json"), "--record", dir.file("record.jsonl")} + simArgs);
        ASSERT_TRUE(sim->started());
        dir.write("Settings.ini", ("[Settings]\r\nURL=" + sim->baseUrl() + "\r\nUsername=demo\r\nPassword=demo\r\n"
                                   "EntityID=1000\r\ndelayBetweenMessagesInSeconds=0\r\n[Dovrelay]\r\nShortLinkHost=127.0.0.1:" +
                                   QString::number(sim->port()) + "\r\n").toUtf8());
        ProgramArguments::set(programArgs);
        startCore();
    }
    /// One queued message sent by a core whose events go to a port where nothing listens: the
    /// outbox keeps them. `messageId`: WhatsApp's id the send gets.
    void sendOneWithEventsToNowhere(const QString &messageId = QString())
    {
        start(queueOf(1));
        core.reset();
        dir.write("Settings.ini", dir.read("Settings.ini") + "EventsUrl=http://127.0.0.1:9/hook\r\nEventsSecret=s\r\n");
        startCore();
        bridge->messageId = messageId;
        load();
        emit bridge->OnGetStatus(bridge);
        ASSERT_TRUE(core->Online());
        sendAll();
    }
    /// A core as the program's start makes it, its timers driven by hand.
    void startCore()
    {
        core = coreOverSettings();
        QObject::connect(core.get(), &RelayCore::noticeRequested, [this](const QString &text, RelayCore::Notice) {
            messages << text;
        });
        core->Start();
        inside(*core).tmrActivate()->stop();
        inside(*core).tmrHourClose()->stop();
        bridge = new FakeBridge;
        core->SetBridge(bridge);
        inside(*core).ReadCommandLine();
    }
    void TearDown() override
    {
        core.reset();
        sim.reset();
        Dialogs::setHandler(m_oldHandler);
        GlobalCEFApp.reset();
        ProgramArguments::set({});
    }
    /// Runs the loader until its load is complete, without waiting for its timer.
    void load()
    {
        loadWholeQueue(*core);
    }
    /// One pass of the send loop, driving its timers by hand.
    void sendAll()
    {
        core->btnSendClick();
        runSendTimers(*core);
    }
    QList<QJsonObject> recorded(const QString &operation) const
    {
        QList<QJsonObject> out;
        for (const QByteArray &line : dir.read("record.jsonl").split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("operation").toString() == operation)
                out << o.value("params").toObject();
        }
        return out;
    }
    /// One column of the list: id, text, destination, status.
    QStringList column(int c) const
    {
        QStringList out;
        for (const RelayRow &row : core->Rows())
            out << (c == 0 ? row.idText : c == 1 ? row.text : c == 2 ? row.destination : row.status);
        return out;
    }

    // Declared first and so destroyed last: the simulator and the core work with files in this
    // directory.
    TempDir dir;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<RelayCore> core;
    FakeBridge *bridge = nullptr;
    // Neither start() nor TearDown empties this, so a test that starts several times has to clear
    // it between turns.
    QStringList messages;

private:
    Dialogs::Handler m_oldHandler;
};

TEST_F(Sender, LoaderPagesTheQueueInBothForms)
{
    start(queueOf(23));
    load();
    EXPECT_EQ(column(0).size(), 23);
    EXPECT_EQ(column(0).first(), "101");
    EXPECT_EQ(column(1).first(), "Message 1\r\n");
    EXPECT_EQ(column(2).first(), "5511987650001");
    EXPECT_EQ(column(3).first(), "Not Send");
    const auto gets = recorded("Outgoing_get");
    ASSERT_EQ(gets.size(), 5);
    EXPECT_EQ(gets[0].value("LimitFrom").toInt(), -2147483647);
    EXPECT_EQ(gets[0].value("LimitCount").toInt(), 20);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(gets[i].value("LimitFrom").toInt(), 19 + i);
        EXPECT_EQ(gets[i].value("LimitCount").toInt(), -1);
    }
    EXPECT_EQ(inside(*core).FLimitFrom(), 1);
    EXPECT_FALSE(inside(*core).firstPagePending());
}

// One mix of service behaviour and sending speed for the paging test.
struct PagingCase
{
    const char *name;
    QStringList service;  // knobs of the business simulator
    int sendsPerTick;     // send steps between two ticks of the loader
    QStringList refused;  // destinations the page answers as not sent
    // GoogleTest finds this function through the argument's type and prints the case by its name
    // instead of as raw bytes.
    friend void PrintTo(const PagingCase &c, std::ostream *os) { *os << c.name; }
};

// Joins the parameter to the Sender fixture, so the test has GetParam() beside the helpers.
class PagingWhileSending : public Sender, public ::testing::WithParamInterface<PagingCase>
{
};

// The loader pages while the loop sends and reports, as in an unattended run: whether the service takes
// reported messages off its queue or keeps them, each message is listed and sent once within one load.
TEST_P(PagingWhileSending, NothingSkippedNothingTwiceNoReload)
{
    const PagingCase &c = GetParam();
    const int n = 45;
    start(queueOf(n), c.service, {"-autosend"});
    bridge->onSend = [&c](const QString &number, bool &sent) { sent = !c.refused.contains(number.chopped(5)); };
    inside(*core).FLimitFrom() = 0;
    inside(*core).firstPagePending() = true;
    inside(*core).tmrGetMessagesTimer();
    core->btnSendClick(); // ONLINE
    const auto sendStep = [this] {
        if (!!core->PauseSecondsLeft())
            inside(*core).tmrWaitCountdownTimer();
        if (inside(*core).tmrSendOneMessage()->isActive())
            inside(*core).tmrSendOneMessageTimer();
    };
    int ticks = 0;
    while ((inside(*core).tmrGetMessages()->isActive() || inside(*core).pageAgainTimer()->isActive()) && ticks < 10 * n) {
        for (int i = 0; i < c.sendsPerTick; ++i)
            sendStep();
        while (inside(*core).pageAgainTimer()->isActive())
            inside(*core).tmrGetMessagesTimer();
        if (inside(*core).tmrGetMessages()->isActive())
            inside(*core).tmrGetMessagesTimer();
        ++ticks;
    }
    for (int guard = 0; guard < 4 * n && (inside(*core).tmrSendOneMessage()->isActive() || !!core->PauseSecondsLeft()); ++guard)
        sendStep();

    ASSERT_LT(ticks, 10 * n) << "the load came to its end";
    EXPECT_LE(ticks, n - 20 + 2) << "one new message a tick after the first page, and the empty answer";
    QStringList ids = column(0);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << "listed twice";
    EXPECT_EQ(ids.size(), n) << "every message is listed in the one load: " << ids.join(",").toStdString();
    QMap<QString, int> sends;
    for (const QString &to : bridge->sentTo)
        sends[to] += 1;
    QMap<int, int> sentReports;
    for (const QJsonObject &r : recorded("Outgoing_set"))
        if (r.value("Status").toInt() == -1)
            sentReports[r.value("OutgoingId").toInt()] += 1;
    for (int i = 1; i <= n; ++i) {
        const QString number = QString("55119876500%1").arg(i, 2, 10, QChar('0'));
        if (c.refused.contains(number))
            continue;
        EXPECT_EQ(sends.value(number + "@c.us"), 1) << number.toStdString();
        EXPECT_EQ(sentReports.value(100 + i), 1) << 100 + i;
    }
    const auto gets = recorded("Outgoing_get");
    for (const QJsonObject &g : gets)
        EXPECT_TRUE(g.value("LimitCount").toInt() == 20 ? g.value("LimitFrom").toInt() == -2147483647
                                                         : g.value("LimitFrom").toInt() > 0)
            << "only the documented forms: " << g.value("LimitFrom").toInt() << " " << g.value("LimitCount").toInt();
    EXPECT_LE(gets.size(), 3 * n) << "the service is not asked in a storm";
    EXPECT_EQ(inside(*core).FLimitFrom(), 1);
}

// At one send a tick the list shrinks about as fast as the loader fills it; at two the sender
// catches up; at 25 it empties the whole first page of 20 before the next call. The names become
// part of the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Services, PagingWhileSending,
    ::testing::Values(PagingCase {"dropsReported", {}, 1, {}}, PagingCase {"keepsReported", {"--keep-reported"}, 1, {}},
                      PagingCase {"dropsReportedSenderFaster", {}, 2, {}},
                      PagingCase {"keepsReportedSenderFaster", {"--keep-reported"}, 2, {}},
                      PagingCase {"dropsSentKeepsRefused", {"--keep-not-sent"}, 1, {"5511987650003", "5511987650030"}},
                      // all that was listed goes out before the next page: the position falls back to the start
                      PagingCase {"dropsReportedAllSentBetweenTwoPages", {}, 25, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sender, RowTextIsTheBodyPlusCrLfExactly)
{
    // A lone LF, a Unicode line separator, quotes and a backslash are what line-break clean-up or
    // escaping would change. The row must keep them and gain just the CR LF at its end.
    const QString body = QString::fromUtf8("a\r\nb\nc\u2028d \"q\" \\ e");
    start(QJsonDocument(QJsonArray {QJsonObject {{"OutgoingID", 1}, {"MessageBody", body}, {"Destination", "5511900000001"}}}).toJson());
    load();
    EXPECT_EQ(column(1), QStringList {body + "\r\n"});
    core->btnSendClick();
    EXPECT_EQ(bridge->sentTexts, QStringList {body + "\r\n"}) << "the bridge gets the listed text";
}

TEST_F(Sender, ShortPageEndsTheLoadAndAnAppendedLoadListsNothingTwice)
{
    start(queueOf(7));
    load();
    EXPECT_EQ(recorded("Outgoing_get").size(), 1);
    EXPECT_EQ(inside(*core).FLimitFrom(), 1);
    load(); // an activation appends a fresh load to the rows already listed
    EXPECT_EQ(column(0).size(), 7);
}

TEST_F(Sender, ArmedCycleSendsOnceTheFirstPageIsInAndLaterPagesOnlyAppend)
{
    start(queueOf(23), {}, {"-autosend"});
    inside(*core).isCloseOnNoMessage() = true;
    inside(*core).FLimitFrom() = 0;
    inside(*core).firstPagePending() = true;
    inside(*core).tmrGetMessagesTimer();
    EXPECT_TRUE(inside(*core).tmrGetMessages()->isActive()) << "more pages follow";
    EXPECT_EQ(bridge->sentTo.size(), 1) << "sending starts without waiting for the whole load";
    while (inside(*core).tmrGetMessages()->isActive())
        inside(*core).tmrGetMessagesTimer();
    EXPECT_EQ(bridge->sentTo.size(), 1) << "the next row waits for the end of its pause";
    EXPECT_FALSE(inside(*core).unattendedReloadTimer()->isActive()) << "no reload is armed while the loop runs";
}

TEST_F(Sender, EqualShortLinkBodiesAreExpandedOnce)
{
    // Rows 1 and 2 have the same body and must share one service call; row 3 has no tag and must
    // not cause a call at all.
    QJsonArray queue {QJsonObject {{"OutgoingID", 1}, {"MessageBody", "See <shorturl>x</shorturl>"}, {"Destination", "5511900000001"}},
                      QJsonObject {{"OutgoingID", 2}, {"MessageBody", "See <shorturl>x</shorturl>"}, {"Destination", "5511900000002"}},
                      QJsonObject {{"OutgoingID", 3}, {"MessageBody", "Plain"}, {"Destination", "5511900000003"}}};
    start(QJsonDocument(queue).toJson());
    load();
    EXPECT_EQ(recorded("ReplaceShortLink").size(), 1);
    ASSERT_EQ(column(1).size(), 3);
    EXPECT_FALSE(column(1)[0].contains("<shorturl", Qt::CaseInsensitive)) << column(1)[0].toStdString();
    EXPECT_EQ(column(1)[0], column(1)[1]);
    EXPECT_EQ(column(1)[2], "Plain\r\n");
}

TEST_F(Sender, ShortLinksGoToTheBusinessHostWhenNoHostIsSet)
{
    start(queueOf(1, QStringLiteral("Go <SHORTURL>%1</SHORTURL>")));
    // No "ShortLinkHost": the business address (with its port) serves the short links.
    dir.write("Settings.ini", ("[Settings]\r\nURL=" + sim->baseUrl() + "\r\nUsername=demo\r\nPassword=demo\r\n"
                               "EntityID=1000\r\n").toUtf8());
    // The extra section is read when the program starts.
    core.reset();
    startCore();
    load();
    EXPECT_EQ(recorded("ReplaceShortLink").size(), 1);
    ASSERT_EQ(column(1).size(), 1);
    EXPECT_TRUE(column(1)[0].startsWith("Go https://sl.test/")) << column(1)[0].toStdString();
}

TEST_F(Sender, ServiceProxyCarriesTheCallsAndItsPasswordIsStoredProtected)
{
    LoopbackProxy proxy(LoopbackProxy::Kind::Tinyproxy, dir);
    ASSERT_TRUE(proxy.started());
    start(queueOf(2));
    dir.write("Settings.ini", ("[Settings]\r\nURL=" + sim->baseUrl() + "\r\nUsername=demo\r\nPassword=demo\r\n"
                               "EntityID=1000\r\n[Dovrelay]\r\nServiceProxy=" + proxy.url() +
                               "\r\nServiceProxyUsername=" + LoopbackProxy::kUser +
                               "\r\nServiceProxyPassword=" + LoopbackProxy::kPassword + "\r\n").toUtf8());
    core.reset();
    startCore();
    load();
    sendAll();
    EXPECT_EQ(column(1).size(), 2);
    EXPECT_EQ(recorded("Outgoing_set").size(), 2);
    const QByteArray log = proxy.log();
    EXPECT_TRUE(log.contains("POST " + sim->baseUrl().toUtf8() + "/soap/IBusinessAPI")) << log.toStdString();
    const QByteArray settings = dir.read("Settings.ini");
    EXPECT_FALSE(settings.contains(LoopbackProxy::kPassword)) << settings.toStdString();
    EXPECT_TRUE(settings.contains(platform::SecretStore::kMarker)) << settings.toStdString();
}

TEST_F(Sender, ElementThatCannotBeListedIsSkippedWithItsError)
{
    // The second element lacks a destination and the third is no object. Each costs one message,
    // and the valid elements around them are still listed.
    QJsonArray queue {QJsonObject {{"OutgoingID", 1}, {"MessageBody", "a"}, {"Destination", "5511900000001"}},
                      QJsonObject {{"OutgoingID", 2}, {"MessageBody", "no destination"}},
                      QJsonValue("not an object"),
                      QJsonObject {{"OutgoingID", 4}, {"MessageBody", "d"}, {"Destination", "5511900000004"}}};
    start(QJsonDocument(queue).toJson());
    load();
    EXPECT_EQ(column(0), QStringList({"1", "4"}));
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(Sender, ServiceDownIsToldOnlyInteractively)
{
    start(queueOf(1));
    QDir(dir.path()).mkdir("LogVidever"); // made and set by the program's start-up
    GlobalCEFApp->SetLogConsole(dir.file("LogVidever") + "/");
    inside(*core).Urlname() = "http://127.0.0.1:1";
    load();
    EXPECT_EQ(messages, QStringList {"Can't connect to server"});
    EXPECT_TRUE(inside(*core).firstPagePending()) << "paging state unchanged";
    QString log;
    for (const QString &f : QDir(dir.file("LogVidever")).entryList({"ConsoleMessage*.log"}))
        log += QString::fromUtf8(dir.read("LogVidever/" + f));
    EXPECT_TRUE(log.contains("The queue could not be loaded: ")) << "the cause is in the log";
}

// One way a send can end, set up on the bridge, with the row's status and the report it must lead
// to. The reported status is -1 for sent, 0 for not sent because there was no connection, and 1
// for a failure.
struct OutcomeCase
{
    const char *name;
    std::function<void(FakeBridge &)> arrange;
    QString rowStatus;
    int reported;
    QString reportedText;
};

class Outcomes : public Sender, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(Outcomes, EachOutcomeIsListedAndReportedTruthfully)
{
    start(queueOf(1));
    QDir(dir.path()).mkdir("LogVidever");
    GlobalCEFApp->SetLogConsole(dir.file("LogVidever") + "/");
    GetParam().arrange(*bridge);
    load();
    core->btnSendClick();
    // Nobody watches an unattended run's list: every message not sent is a line of the log too.
    QString log;
    for (const QString &f : QDir(dir.file("LogVidever")).entryList({"ConsoleMessage*.log"}))
        log += QString::fromUtf8(dir.read("LogVidever/" + f));
    EXPECT_EQ(log.contains("Outgoing 101 to 5511987650001 not sent: " + GetParam().reportedText),
              GetParam().reported != -1)
        << log.right(2000).toStdString();
    EXPECT_EQ(column(3), QStringList {GetParam().rowStatus});
    const auto sets = recorded("Outgoing_set");
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets[0].value("OutgoingId").toInt(), 101);
    EXPECT_EQ(sets[0].value("Status").toInt(), GetParam().reported);
    EXPECT_EQ(sets[0].value("ErrorMessage").toString(), GetParam().reportedText);
    EXPECT_EQ(sets[0].value("Destination").toString(), "5511987650001");
    EXPECT_EQ(!core->PauseSecondsLeft(), GetParam().reported != -1) << "a pause follows a sent message only";
}

const QString kNotConnected = "Not connected to WhatsApp service server";

// The bridge reports success unless told otherwise, so "sent" arranges nothing. "bridgeDidNotSend"
// leaves the flag as the caller passed it and raises no error: the row reads "Not Send" while the
// service is told about the missing connection.
INSTANTIATE_TEST_SUITE_P(
    Rows, Outcomes,
    ::testing::Values(
        OutcomeCase {"sent", [](FakeBridge &) {}, "Send", -1, "Sent"},
        OutcomeCase {"bridgeDidNotSend", [](FakeBridge &b) { b.onSend = [](const QString &, bool &) {}; }, "Not Send", 0,
                     kNotConnected},
        OutcomeCase {"bridgeNotReady", [](FakeBridge &b) { b.status = TStatusType::Server_Disconnected; },
                     kNotConnected, 0, kNotConnected},
        OutcomeCase {"sendNotConnectedInItsOwnText",
                     [](FakeBridge &b) {
                         // The same exception type as an ordinary failure. Only its text marks it
                         // as a lost connection, and that text must turn the report from 1 into 0.
                         b.onSend = [](const QString &, bool &) { throw std::runtime_error(Txt(TTextKey::TxtNotConnected).toStdString()); };
                     },
                     kNotConnected, 0, kNotConnected},
        OutcomeCase {"sendFails",
                     [](FakeBridge &b) { b.onSend = [](const QString &, bool &) { throw std::runtime_error("Invalid Number"); }; },
                     "Invalid Number", 1, "Invalid Number"},
        OutcomeCase {"argumentErrorThroughTheWarningEvent",
                     [](FakeBridge &b) {
                         // Nothing is thrown and the flag is left alone; the error arrives through
                         // the warning signal while Send is still running, and the core must take
                         // it as the outcome of this row.
                         b.onSend = [&b](const QString &, bool &) { b.warn("There is no content to send in this message"); };
                     },
                     "There is no content to send in this message", 1, "There is no content to send in this message"},
        OutcomeCase {"refusedByWhatsApp",
                     [](FakeBridge &b) { b.onSend = [](const QString &, bool &) { throw std::runtime_error("blocked"); }; },
                     "blocked", 1, "blocked"},
        OutcomeCase {"outcomeUnknown",
                     [](FakeBridge &b) {
                         // To the service this is a failure like the others; the difference is
                         // kept in the journal.
                         b.onSend = [](const QString &, bool &) { throw SendOutcomeUnknown("Outcome unknown: no answer"); };
                     },
                     "Outcome unknown: no answer", 1, "Outcome unknown: no answer"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sender, UnknownOutcomeIsJournaledAndNeverSentAgainAlsoAfterARestart)
{
    start(queueOf(1), {"--keep-not-sent"});
    bridge->onSend = [](const QString &, bool &) { throw SendOutcomeUnknown("Outcome unknown: no answer"); };
    load();
    sendAll();
    ASSERT_EQ(bridge->sentTo.size(), 1);
    auto entry = core->Journal()->Find("101");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->state, SendJournal::State::Unknown);
    EXPECT_EQ(entry->note, "Outcome unknown: no answer");
    EXPECT_TRUE(entry->reported);
    // The service keeps the message queued: the next load of this run lists it no more.
    load();
    sendAll();
    EXPECT_EQ(bridge->sentTo.size(), 1);

    // A new run of the program over the same journal.
    core.reset();
    bridge = nullptr;
    startCore();
    inside(*core).RecoverJournal();
    load();
    sendAll();
    EXPECT_TRUE(bridge->sentTo.isEmpty());
    EXPECT_EQ(recorded("Outgoing_set").size(), 1) << "reported once";
}

TEST_F(Sender, AResultAfterTheWaitUpdatesTheJournalAndIsNotReportedAgain)
{
    start(queueOf(2), {"--keep-not-sent"});
    bridge->onSend = [this](const QString &number, bool &) {
        bridge->ticket = "dv-" + number.left(13).right(2);
        throw SendOutcomeUnknown("Outcome unknown: no answer");
    };
    load();
    sendAll();
    ASSERT_EQ(recorded("Outgoing_set").size(), 2);
    // The first came out sent (its acks had come before), the second failed.
    bridge->ack("3EB0LATE", 2);
    bridge->ticket = "dv-01";
    bridge->late(true, "true_5511987650001@c.us_3EB0LATE");
    bridge->ticket = "dv-02";
    bridge->late(false, QString(), "WhatsApp did not send the message: ERROR_NETWORK");
    bridge->ticket = "dv-99";
    bridge->late(true, "true_5511987650009@c.us_3EB0NONE"); // no message of this run: nothing
    const auto first = core->Journal()->Find("101");
    const auto second = core->Journal()->Find("102");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->state, SendJournal::State::Reported);
    EXPECT_EQ(first->messageId, "true_5511987650001@c.us_3EB0LATE");
    EXPECT_EQ(first->ack, 2);
    bridge->ack("3EB0LATE", 3);
    EXPECT_EQ(core->Journal()->Find("101")->ack, 3);
    EXPECT_EQ(second->state, SendJournal::State::Failed);
    EXPECT_TRUE(second->note.contains("ERROR_NETWORK")) << second->note.toStdString();
    EXPECT_EQ(recorded("Outgoing_set").size(), 2) << "not reported a second time";
    EXPECT_TRUE(core->Journal()->Unfinished().isEmpty());
    load();
    sendAll();
    EXPECT_EQ(bridge->sentTo.size(), 2) << "the one sent late is never listed again";
}

TEST_F(Sender, WhatsAppsIdAndItsAcksAreJournaled)
{
    start(queueOf(2));
    QDir(dir.path()).mkdir("LogVidever"); // made and set by the program's start-up
    GlobalCEFApp->SetLogConsole(dir.file("LogVidever") + "/");
    bridge->onSend = [this](const QString &number, bool &sent) {
        sent = true;
        bridge->messageId = "true_" + number + "_3EB0" + number.left(13).right(2);
    };
    load();
    sendAll();
    const auto first = core->Journal()->Find("101");
    const auto second = core->Journal()->Find("102");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->messageId, "true_5511987650001@c.us_3EB001");
    EXPECT_EQ(second->messageId, "true_5511987650002@c.us_3EB002");
    EXPECT_FALSE(first->ack.has_value());
    // By the message id proper, as the page names acks of group and LID chats too.
    bridge->ack("3EB001", 2);
    bridge->ack("3EB001", 3);
    bridge->ack("3EB001", 3);
    bridge->ack("an id of no message", 2);
    EXPECT_EQ(core->Journal()->Find("101")->ack, 3) << "the furthest";
    EXPECT_EQ(core->Journal()->Acks("101").size(), 2) << "each level once";
    EXPECT_FALSE(core->Journal()->Find("102")->ack.has_value());
    EXPECT_EQ(core->Journal()->Find("101")->state, SendJournal::State::Reported) << "an ack changes no outcome";
    QString log;
    for (const QString &f : QDir(dir.file("LogVidever")).entryList({"ConsoleMessage*.log"}))
        log += QString::fromUtf8(dir.read("LogVidever/" + f));
    EXPECT_TRUE(log.contains("Outgoing 101 sent to 5511987650001, WhatsApp message id true_5511987650001@c.us_3EB001"))
        << log.right(2000).toStdString();
}

TEST_F(Sender, SendsEachRowOnceInOrderWithTheListedText)
{
    start(queueOf(3));
    load();
    sendAll();
    EXPECT_EQ(bridge->sentTo, QStringList({"5511987650001@c.us", "5511987650002@c.us", "5511987650003@c.us"}));
    EXPECT_EQ(bridge->sentTexts.first(), "Message 1\r\n");
    EXPECT_EQ(column(3), QStringList({"Send", "Send", "Send"}));
    EXPECT_EQ(recorded("Outgoing_set").size(), 3);
    // start() blanked this value, so a date here was written by this run. A restarted program
    // works out the pause it still owes from it.
    EXPECT_TRUE(platform::UserRegistry().ReadDateTime("LastSent").has_value());
    core->btnSendClick(); // a new SEND starts at the first row and skips what was sent
    EXPECT_EQ(bridge->sentTo.size(), 3);
    EXPECT_TRUE(core->SendEnabled());
}

TEST_F(Sender, NothingReentersASendStep)
{
    start(queueOf(2), {}, {"-autosend"});
    load();
    bridge->onSend = [this](const QString &, bool &sent) {
        // While the page is asked, events run: every path that could start another send does so.
        core->btnSendClick();
        core->VIdever1GetStatus(bridge);
        inside(*core).tmrSendOneMessageTimer();
        inside(*core).isCloseOnNoMessage() = true;
        inside(*core).tmr2Timer();
        core->ClearAndReloadList();
        EXPECT_FALSE(core->SendEnabled());
        EXPECT_FALSE(inside(*core).unattendedReloadTimer()->isActive());
        sent = true;
    };
    core->btnSendClick();
    EXPECT_EQ(bridge->sentTo, QStringList {"5511987650001@c.us"});
    EXPECT_EQ(column(0).size(), 0) << "the clear asked for during the step ran after it";
    EXPECT_EQ(recorded("Outgoing_set").size(), 1);
    EXPECT_EQ(recorded("Outgoing_set")[0].value("Status").toInt(), -1);
}

TEST_F(Sender, FailedReportIsRetriedAsSentAndClosesLater)
{
    start(queueOf(1), {"--fault-on", "Outgoing_set", "--soap-fault", "Service busy"});
    load();
    // The second failure passes on to the caller, whose handler shows it in the error display.
    EXPECT_THROW(core->btnSendClick(), std::runtime_error);
    EXPECT_EQ(bridge->sentTo.size(), 1);
    const auto sets = recorded("Outgoing_set");
    ASSERT_EQ(sets.size(), 2) << "the first report failed, a second was made";
    for (const QJsonObject &s : sets) {
        EXPECT_EQ(s.value("Status").toInt(), -1) << "a sent message is never reported otherwise";
        EXPECT_EQ(s.value("ErrorMessage").toString(), "Sent");
    }
    EXPECT_TRUE(column(3).first().startsWith("Update outgoing failed. OutgoingId: 101"));
    EXPECT_TRUE(inside(*core).tmrErrorClose()->isActive());
    EXPECT_TRUE(platform::UserRegistry().ReadDateTime("LastSent").has_value());
    EXPECT_EQ(core->RunExitCode(), ExitCode::UnreportedOutcomes) << "the journal still holds it as sent";
}

// A reload of the queue (the console's action) between two sends, or while a page is being listed:
// every message still goes out once, in the service's order.
TEST_F(Sender, AReloadBetweenSendsOrWhileAPageIsListedLosesNoMessage)
{
    start(queueOf(10));
    load();
    core->btnSendClick();
    for (int guard = 0; guard < 100 && bridge->sentTo.size() < 3; ++guard)
        core->PauseSecondsLeft() ? inside(*core).tmrWaitCountdownTimer() : inside(*core).tmrSendOneMessageTimer();
    ASSERT_EQ(bridge->sentTo.size(), 3);

    // Runs at the listing's first pumped event, after one row of the new page.
    QMetaObject::invokeMethod(core.get(), [this] { core->ReloadQueue(); }, Qt::QueuedConnection);
    core->ReloadQueue();
    loadWholeQueue(*core);
    EXPECT_EQ(column(0), QStringList({"104", "105", "106", "107", "108", "109", "110"}));
    runSendTimers(*core);
    QStringList all;
    for (int i = 1; i <= 10; ++i)
        all << QString("55119876500%1@c.us").arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(bridge->sentTo, all);
}

TEST_F(Sender, AMessageNotSentWhoseReportAlsoFailsCountsAsOneFailure)
{
    start(queueOf(1), {"--fault-on", "Outgoing_set", "--soap-fault", "Service busy"});
    load();
    bridge->onSend = [](const QString &, bool &sent) { sent = false; };
    EXPECT_THROW(core->btnSendClick(), std::runtime_error);
    // Two things go wrong for one message, the send and the report of it. The message counts once
    // as failed, and the report has a counter of its own.
    EXPECT_EQ(core->Totals().failed, 1);
    EXPECT_EQ(core->Totals().sent, 0);
    EXPECT_GE(core->Totals().reportsFailed, 1);
}

TEST_F(Sender, PauseTextAndCountdown)
{
    EXPECT_EQ(RelayCore::PauseText(0), "00:00");
    EXPECT_EQ(RelayCore::PauseText(90), "01:30");
    EXPECT_EQ(RelayCore::PauseText(125), "02:05");
    EXPECT_EQ(RelayCore::PauseText(300), "05:00");
    EXPECT_EQ(RelayCore::PauseText(725), "012:05");
    start(queueOf(2));
    inside(*core).delayBetweenMessagesInSeconds() = 61;
    load();
    core->btnSendClick();
    EXPECT_EQ(core->PauseSecondsLeft(), 61);
    core->btnSendClick(); // during a pause SEND sends nothing and stays enabled
    EXPECT_EQ(bridge->sentTo.size(), 1);
    EXPECT_TRUE(core->SendEnabled());
    // One tick a second down to 00:00, which stays for one more tick, then the pause is over.
    QList<int> shown;
    while (core->PauseSecondsLeft()) {
        inside(*core).tmrWaitCountdownTimer();
        if (core->PauseSecondsLeft())
            shown << *core->PauseSecondsLeft();
        EXPECT_NE(core->PauseSecondsLeft().has_value(), inside(*core).tmrSendOneMessage()->isActive());
        ASSERT_LE(shown.size(), 61);
    }
    ASSERT_EQ(shown.size(), 61);
    EXPECT_EQ(shown.first(), 60);
    EXPECT_EQ(shown.last(), 0);
    EXPECT_EQ(bridge->sentTo.size(), 1) << "the next row waits for the send timer";
    inside(*core).tmrSendOneMessageTimer();
    EXPECT_EQ(bridge->sentTo.size(), 2);
}

TEST_F(Sender, PauseOwedFromTheLastRunIsRestored)
{
    QStandardPaths::setTestModeEnabled(true);
    platform::UserRegistry().WriteDateTime("LastSent", QDateTime::currentDateTime().addSecs(-30));
    TempDir other;
    GlobalCEFApp = std::make_unique<TCEFConfig>(other.path());
    other.write("Settings.ini", "[Settings]\r\ndelayBetweenMessagesInSeconds=120\r\n");
    {
        RelayCore restarted(ProgramSettings::load(other.path()));
        restarted.Start();
        const int left = restarted.PauseSecondsLeft().value_or(-1);
        EXPECT_TRUE(left == 90 || left == 89) << left;
        EXPECT_EQ(RelayCore::PauseText(left), left == 90 ? "01:30" : "01:29");
    }
    GlobalCEFApp.reset();
}

TEST_F(Sender, UnattendedEmptyQueueClosesAndExitTwiceShutsDownOnce)
{
    start(queueOf(0), {}, {"-autosend"});
    inside(*core).isCloseOnNoMessage() = true;
    load();
    EXPECT_EQ(bridge->shutdowns, 1);
    EXPECT_EQ(core->SessionText(), "Closing...");
    EXPECT_TRUE(inside(*core).tmrStopApp()->isActive());
    ProcessRunner::waitUntil([] { return false; }, 1500);
    const int leftAtFirst = inside(*core).tmrStopApp()->remainingTime();
    EXPECT_FALSE(core->FormClose()) << "the first close is refused until the delayed stop";
    EXPECT_EQ(bridge->shutdowns, 1) << "a second close neither shuts down again nor ends early";
    EXPECT_LE(inside(*core).tmrStopApp()->remainingTime(), leftAtFirst) << "nor does it push the end back";
    EXPECT_EQ(core->RunExitCode(), ExitCode::Done);
}

TEST_F(Sender, CloseWithoutSessionEndsAnUnattendedRunAsLost)
{
    for (const bool unattended : {true, false}) {
        SCOPED_TRACE(unattended);
        start(queueOf(0), {}, unattended ? QStringList {"-autosend"} : QStringList {});
        bridge->status = TStatusType::Server_Disconnected;
        core->Close();
        EXPECT_TRUE(inside(*core).isTerminated());
        EXPECT_EQ(core->RunExitCode(), unattended ? ExitCode::SessionLost : ExitCode::Done);
        TearDown();
    }
}

TEST_F(Sender, RefusedCommandLineStartsNeitherLoaderNorLogin)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        start(queueOf(1));
        bridge->status = TStatusType::Server_Disconnected;
        ProgramArguments::set({"-autosend", refused ? "soapurl=notaurl" : "soapurl=" + sim->baseUrl(), "entityid=1000"});
        inside(*core).tmrActivateTimer();
        EXPECT_EQ(core->CloseDecided(), refused);
        EXPECT_EQ(bridge->qrStarts, refused ? 0 : 1);
        EXPECT_EQ(inside(*core).tmrGetMessages()->isActive(), !refused);
        EXPECT_EQ(messages, refused ? QStringList {"Invalid service address: the address must begin with http:// or https://."}
                                    : QStringList {});
        inside(*core).tmrActivateTimer(); // activated again before the close has run
        EXPECT_EQ(messages.size(), refused ? 1 : 0) << "told once";
        EXPECT_EQ(core->RunExitCode(), refused ? ExitCode::CommandLineRefused : ExitCode::Done);
        TearDown();
        messages.clear();
    }
}

TEST_F(Sender, RefusedConfirmationKeepsTheSenderWorking)
{
    start(queueOf(1));
    bridge->refuseShutdown = true;
    EXPECT_FALSE(core->FormClose());
    EXPECT_FALSE(inside(*core).isTerminated());
    EXPECT_FALSE(inside(*core).tmrStopApp()->isActive());
    load();
    EXPECT_EQ(column(0).size(), 1) << "handlers still run";
}

TEST_F(Sender, OnlineAtInitializedAndUnattendedStartsSending)
{
    start(queueOf(1), {}, {"-autosend"});
    load();
    // A connected server is not enough: the session counts as online only when the bridge reports
    // Inject_Initialized.
    bridge->status = TStatusType::Server_Connected;
    emit bridge->OnGetStatus(bridge);
    EXPECT_EQ(core->SessionText(), "OFFLINE");
    EXPECT_TRUE(bridge->sentTo.isEmpty());
    bridge->status = TStatusType::Inject_Initialized;
    emit bridge->OnGetStatus(bridge);
    EXPECT_EQ(core->SessionText(), "ONLINE");
    // The status signal alone started this send; no SEND click was made.
    EXPECT_EQ(bridge->sentTo.size(), 1);
    EXPECT_EQ(platform::UserRegistry().Value("Installed").toInt(), 1);
}

// One point at which a run was killed, given as the journal state it left, and what the next run
// must do about the message.
struct CrashCase
{
    const char *name;
    std::optional<SendJournal::State> journaled; // what the killed run left on disk
    int sends;                                   // sends the page receives after the restart
    QList<int> reports;                          // statuses reported after the restart
    QString rowStatus;                           // the row of the message, "" when not listed
};

class CrashPoints : public Sender, public ::testing::WithParamInterface<CrashCase>
{
};

TEST_P(CrashPoints, RestartGivesTheDocumentedOutcome)
{
    const CrashCase &c = GetParam();
    if (c.journaled) {
        SendJournal before;
        ASSERT_TRUE(before.Open(dir.file(SendJournal::kFileName)));
        ASSERT_TRUE(before.Record("101", SendJournal::State::Listed, "5511987650001"));
        ASSERT_TRUE(before.Record("101", *c.journaled, "5511987650001"));
    }
    start(queueOf(1), {"--keep-not-sent"});
    inside(*core).RecoverJournal();
    load();
    sendAll();
    EXPECT_EQ(bridge->sentTo.size(), c.sends);
    QList<int> statuses;
    for (const QJsonObject &r : recorded("Outgoing_set"))
        statuses << r.value("Status").toInt();
    EXPECT_EQ(statuses, c.reports);
    EXPECT_EQ(column(3).value(0), c.rowStatus);
    const auto entry = core->Journal()->Find("101");
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(entry->state, SendJournal::State::Sending);
    EXPECT_NE(entry->state, SendJournal::State::Sent);
}

// Only a message not yet handed to the page may be sent after the restart. One left in Sending
// might have gone out, so it is reported as unknown with status 1; one left in Sent needs just its
// missing report, after which the service drops it and no row appears.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrashPoints,
    ::testing::Values(
        CrashCase {"beforeSending", SendJournal::State::Listed, 1, {-1}, "Send"},
        CrashCase {"whileThePageWasAsked", SendJournal::State::Sending, 0, {1},
                   "Outcome unknown: the sender stopped while this message was being sent; it is not sent again "
                   "automatically"},
        CrashCase {"afterSentBeforeReport", SendJournal::State::Sent, 0, {-1}, ""},
        CrashCase {"afterReported", SendJournal::State::Reported, 0, {}, ""},
        // WhatsApp's result never came and the report did not reach the service before the end.
        CrashCase {"unknownNotYetReported", SendJournal::State::Unknown, 0, {1},
                   "Outcome unknown: the sender stopped while this message was being sent; it is not sent again "
                   "automatically"},
        CrashCase {"noJournalYet", std::nullopt, 1, {-1}, "Send"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SendJournalFile, AcksJoinTheirMessageByItsIdProperOncePerReaderAndLevel)
{
    TempDir dir;
    const QString path = dir.file(SendJournal::kFileName);
    {
        // A journal of the version before: WhatsApp's ids kept, not yet their id proper.
        SendJournal journal;
        ASSERT_TRUE(journal.Open(path));
        ASSERT_TRUE(journal.Record("1", SendJournal::State::Reported, "5511987650001", QString(), "true_5511987650001@c.us_OLD1"));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "previous-journal");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("DROP INDEX sends_wa_key"));
        ASSERT_TRUE(q.exec("ALTER TABLE sends DROP COLUMN wa_key"));
        db.close();
    }
    QSqlDatabase::removeDatabase("previous-journal");
    SendJournal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.LastError().toStdString();
    EXPECT_TRUE(journal.RecordAck("OLD1", QString(), 2));

    // A group message: every reader's levels once, the message at the furthest level.
    const QString group = "true_5511987654321-1600000000@g.us_GRP1";
    // The first ack may come before the send's result.
    EXPECT_FALSE(journal.RecordAck("GRP1", QString(), 1));
    ASSERT_TRUE(journal.Record("2", SendJournal::State::Sent, "5511987654321-1600000000", QString(), group));
    EXPECT_EQ(journal.Find("2")->ack, 1);
    EXPECT_TRUE(journal.RecordAck("GRP1", "5511991000000@c.us", 2));
    EXPECT_TRUE(journal.RecordAck("GRP1", "5511991000000@c.us", 3));
    EXPECT_TRUE(journal.RecordAck("GRP1", "5511991000137@c.us", 2));
    EXPECT_FALSE(journal.RecordAck("GRP1", "5511991000137@c.us", 2)) << "the same again";
    EXPECT_EQ(journal.Find("2")->ack, 3);
    QStringList records;
    for (const SendJournal::AckRecord &a : journal.Acks("2"))
        records << a.reader + ":" + QString::number(a.ack);
    EXPECT_EQ(records, QStringList({":1", "5511991000000@c.us:2", "5511991000000@c.us:3", "5511991000137@c.us:2"}));

    // An error after the server took it stands only while nothing further came.
    ASSERT_TRUE(journal.Record("3", SendJournal::State::Sent, "5511987650003", QString(), "true_5511987650003@c.us_ERR3"));
    EXPECT_TRUE(journal.RecordAck("ERR3", QString(), 1));
    EXPECT_TRUE(journal.RecordAck("ERR3", QString(), -1));
    EXPECT_EQ(journal.Find("3")->ack, -1);
}

TEST(SendJournalFile, ALateResultOfAnUnknownOutcome)
{
    TempDir dir;
    SendJournal journal;
    ASSERT_TRUE(journal.Open(dir.file(SendJournal::kFileName)));
    for (const char *id : {"1", "2", "3"})
        ASSERT_TRUE(journal.Record(id, SendJournal::State::Unknown, "5511987650001", "Outcome unknown: x"));
    ASSERT_TRUE(journal.MarkReported("1"));
    ASSERT_TRUE(journal.MarkReported("3"));
    ASSERT_TRUE(journal.RecordLateResult("1", true, "true_5511987650001@c.us_LATE1", "Sent after the wait"));
    ASSERT_TRUE(journal.RecordLateResult("2", true, "true_5511987650001@c.us_LATE2", "Sent after the wait"));
    ASSERT_TRUE(journal.RecordLateResult("3", false, QString(), "Not sent"));
    EXPECT_FALSE(journal.RecordLateResult("1", true, "true_5511987650001@c.us_LATE1", "again")) << "no longer unknown";
    EXPECT_EQ(journal.Find("1")->state, SendJournal::State::Reported) << "the service was told: not again";
    EXPECT_EQ(journal.Find("1")->messageId, "true_5511987650001@c.us_LATE1");
    EXPECT_EQ(journal.Find("2")->state, SendJournal::State::Sent) << "not told yet: a restart reports it as sent";
    EXPECT_EQ(journal.Find("3")->state, SendJournal::State::Failed);
    const auto unfinished = journal.Unfinished();
    ASSERT_EQ(unfinished.size(), 1);
    EXPECT_EQ(unfinished[0].outgoingId, "2");
}

TEST(SendJournalFile, JournalOfAnEarlierVersionStaysReadableAndGainsTheNewColumns)
{
    TempDir dir;
    const QString path = dir.file(SendJournal::kFileName);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old-journal");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE sends (outgoing_id TEXT PRIMARY KEY, state TEXT NOT NULL, destination TEXT,"
                           " note TEXT, listed_at TEXT, sending_at TEXT, sent_at TEXT, reported_at TEXT, failed_at TEXT,"
                           " unknown_at TEXT, changed_at TEXT NOT NULL)"));
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        ASSERT_TRUE(q.exec("INSERT INTO sends VALUES ('7', 'sending', '5511987650007', '', NULL, '" + now +
                           "', NULL, NULL, NULL, NULL, '" + now + "')"));
        // An earlier version journaled an unknown outcome once it had been reported.
        ASSERT_TRUE(q.exec("INSERT INTO sends VALUES ('8', 'unknown', '5511987650008', 'Outcome unknown: x', NULL, '" +
                           now + "', NULL, NULL, NULL, '" + now + "', '" + now + "')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("old-journal");
    for (int open = 0; open < 2; ++open) { // the second open finds the columns there
        SendJournal journal;
        ASSERT_TRUE(journal.Open(path)) << journal.LastError().toStdString();
        const auto unfinished = journal.Unfinished();
        ASSERT_EQ(unfinished.size(), 1);
        EXPECT_EQ(unfinished.at(0).outgoingId, "7");
        ASSERT_TRUE(journal.Find("8").has_value());
        EXPECT_EQ(journal.Find("8")->state, SendJournal::State::Unknown);
        EXPECT_TRUE(journal.Find("8")->reported);
        ASSERT_TRUE(journal.Record("9", SendJournal::State::Reported, "5511987650009", QString(), "true_x@c.us_WA9"));
        EXPECT_EQ(journal.RecordAck("WA9", QString(), 2), open == 0);
        EXPECT_EQ(journal.Find("9")->messageId, "true_x@c.us_WA9");
        EXPECT_EQ(journal.Find("9")->ack, 2);
    }
}

TEST_F(Sender, JournalThatCannotBeOpenedStopsSendingWithOneMessage)
{
    QDir(dir.path()).mkdir(SendJournal::kFileName); // a folder where the database should be
    start(queueOf(2));
    load();
    sendAll();
    core->btnSendClick();
    EXPECT_TRUE(bridge->sentTo.isEmpty());
    // Load, send and a further click each meet the missing journal, yet the user is told once.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("The send journal")) << messages[0].toStdString();
    EXPECT_EQ(core->RunExitCode(), ExitCode::StartUpFailed);
    RelayConsoleSource source(*core, "embedded");
    // Brings the session up, so the health result below can only come from the journal and not
    // from a missing login.
    emit bridge->OnGetStatus(bridge);
    ASSERT_TRUE(core->Online());
    EXPECT_FALSE(source.health().ok) << "logged in, but nothing can be sent";
    EXPECT_TRUE(source.health().reason.contains("journal")) << source.health().reason.toStdString();
}

TEST_F(Sender, OperatorPauseHoldsSendingAlsoAcrossTheSupervisorsPause)
{
    start(queueOf(3));
    load();
    core->btnSendClick();
    ASSERT_EQ(bridge->sentTo.size(), 1);
    core->PauseSending();
    sendAll(); // SEND and the loop's timers take nothing while paused
    EXPECT_EQ(bridge->sentTo.size(), 1);
    core->SetSendingPaused(true); // a recovery of the page begins and ends
    core->SetSendingPaused(false);
    EXPECT_EQ(bridge->sentTo.size(), 1) << "the end of a recovery does not undo the operator's pause";
    core->ResumeSending();
    for (int guard = 0; guard < 100 && (inside(*core).tmrWaitCountdown()->isActive() || core->PauseSecondsLeft() ||
                                         inside(*core).tmrSendOneMessage()->isActive());
         ++guard)
        core->PauseSecondsLeft() ? inside(*core).tmrWaitCountdownTimer() : inside(*core).tmrSendOneMessageTimer();
    EXPECT_EQ(bridge->sentTo, QStringList({"5511987650001@c.us", "5511987650002@c.us", "5511987650003@c.us"}));
    EXPECT_EQ(core->Totals().sent, 3);
    EXPECT_EQ(core->Totals().listed, 3);
    ASSERT_TRUE(core->LastSendTime().has_value());
}

} // namespace

TEST_F(Sender, ConsoleEventsNameAQueueMessageOnlyForMessageEvents)
{
    // The console lists what the outbox keeps.
    sendOneWithEventsToNowhere("true_5511987650001@c.us_OUR101");
    ASSERT_EQ(bridge->sentTo.size(), 1);
    // Customers' messages: one answering the message sent, one answering nothing.
    emit bridge->OnIncomingMessage(bridge, PageSendReport::Incoming {"false_5511987650001@c.us_IN1", "IN1",
                                                                     "5511987650001@c.us", "chat", "ok", {}, "OUR101", ""});
    emit bridge->OnIncomingMessage(bridge, PageSendReport::Incoming {"false_5511987650002@c.us_IN2", "IN2",
                                                                     "5511987650002@c.us", "chat", "hello", {}, "", ""});
    const ConsoleEvents events = RelayConsoleSource(*core, "embedded").events();
    ASSERT_TRUE(events.on);
    QStringList seen;
    for (const ConsoleEvent &e : events.events)
        seen << e.kind + "/" + e.outgoingId;
    EXPECT_TRUE(seen.contains("session.status/")) << seen.join(' ').toStdString();
    EXPECT_TRUE(seen.contains("message.sent/101")) << seen.join(' ').toStdString();
    EXPECT_TRUE(seen.contains("message.incoming/101")) << seen.join(' ').toStdString();
    EXPECT_TRUE(seen.contains("message.incoming/")) << seen.join(' ').toStdString();
}

TEST_F(Sender, HealthNamesAnEventsBacklogOlderThanAnHourAndStaysAboutSending)
{
    sendOneWithEventsToNowhere();
    RelayConsoleSource source(*core, "embedded");
    const auto backlogNamed = [&] { return source.health().reason.contains("events wait for the receiver"); };
    ASSERT_TRUE(source.health().ok);
    EXPECT_FALSE(backlogNamed()) << "a backlog of minutes is not named";
    {
        // One queued event made two hours ago, as a receiver that has been gone since then leaves it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old-backlog");
        db.setDatabaseName(dir.file(SendJournal::kFileName));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE events SET created_at = '%1' WHERE seq = (SELECT MIN(seq) FROM events)"
                                          " AND delivered_at IS NULL")
                               .arg(QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODateWithMs))));
        ASSERT_EQ(q.numRowsAffected(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase("old-backlog");
    const ConsoleHealth h = source.health();
    EXPECT_TRUE(h.ok) << "a dead receiver is not a dead sender";
    EXPECT_TRUE(h.reason.startsWith("logged in and able to send")) << h.reason.toStdString();
    EXPECT_TRUE(backlogNamed()) << h.reason.toStdString();
    EXPECT_TRUE(h.reason.contains("the oldest for more than an hour")) << h.reason.toStdString();
}

TEST_F(Sender, ConsoleSeesTheCoreAndItsActionsChangeWhatItDoes)
{
    start(queueOf(3), {}, {"-autosend"});
    load();
    // The loop as its timers drive it, without a SEND click of its own.
    const auto runTimers = [this] {
        runSendTimers(*core);
    };
    RelayConsoleSource source(*core, "embedded");
    ASSERT_EQ(source.rows().size(), 3);
    EXPECT_EQ(source.rows().at(0).outgoingId, "101");
    EXPECT_EQ(source.counters().queueLength, 3u);
    EXPECT_FALSE(source.health().ok) << "not logged in yet";
    EXPECT_FALSE(source.status().sendingActive);
    EXPECT_TRUE(source.status().sendingText.startsWith("no: not logged in"));
    EXPECT_TRUE(source.status().unattended);
    EXPECT_FALSE(source.perform(ConsoleAction::Logout).done) << "no session to end";

    // Paused before the session comes up: the unattended start of sending is held.
    EXPECT_TRUE(source.perform(ConsoleAction::Pause).done);
    EXPECT_FALSE(source.perform(ConsoleAction::Pause).done) << "paused already";
    emit bridge->OnGetStatus(bridge);
    ASSERT_TRUE(core->Online());
    EXPECT_TRUE(source.status().online);
    runTimers();
    EXPECT_TRUE(bridge->sentTo.isEmpty()) << "a paused sender takes no row";
    EXPECT_TRUE(source.health().ok) << "a pause on purpose is no fault";
    EXPECT_EQ(source.status().sendingText, "no: held by the operator");
    EXPECT_TRUE(source.counters().sendingPaused);

    // Resumed: the run sends what it held back, with no SEND click.
    EXPECT_TRUE(source.perform(ConsoleAction::Resume).done);
    EXPECT_FALSE(source.perform(ConsoleAction::Resume).done);
    runTimers();
    EXPECT_EQ(bridge->sentTo.size(), 3);
    const ConsoleCounters c = source.counters();
    EXPECT_EQ(c.sent, 3u);
    EXPECT_EQ(c.queueLength, 0u);
    EXPECT_TRUE(c.secondsSinceLastSend.has_value());
    EXPECT_TRUE(source.status().sendingActive) << source.status().sendingText.toStdString();

    const ConsoleJournalPage all = source.journal({});
    ASSERT_EQ(all.entries.size(), 3);
    EXPECT_EQ(all.total, 3);
    EXPECT_EQ(all.entries.at(0).outgoingId, "103") << "latest change first";
    EXPECT_EQ(all.entries.at(0).state, "reported");
    EXPECT_TRUE(all.entries.at(0).changedAt.isValid());
    ASSERT_EQ(source.journal({"02", 200}).entries.size(), 1);
    EXPECT_EQ(source.journal({"02", 200}).entries.at(0).outgoingId, "102");
    EXPECT_TRUE(source.journal({"%", 200}).entries.isEmpty()) << "a search is taken literally";
    // By destination too; paged with the total of all that match.
    const ConsoleJournalPage byNumber = source.journal({"5511987650003", 200});
    ASSERT_EQ(byNumber.entries.size(), 1);
    EXPECT_EQ(byNumber.entries.at(0).outgoingId, "103");
    const ConsoleJournalPage second = source.journal({"", 2, 2});
    EXPECT_EQ(second.total, 3);
    ASSERT_EQ(second.entries.size(), 1);
    EXPECT_EQ(second.entries.at(0).outgoingId, "101");

    // A logout runs from the event loop once the console has answered: no request waits on the page.
    const ConsoleActionResult logout = source.perform(ConsoleAction::Logout);
    EXPECT_TRUE(logout.done);
    EXPECT_TRUE(logout.message.contains("this unattended run ends")) << logout.message.toStdString();
    EXPECT_EQ(bridge->logouts, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(bridge->logouts, 1);

    // Reload clears the list and lists again what the service still holds.
    EXPECT_TRUE(source.perform(ConsoleAction::ReloadQueue).done);
    EXPECT_TRUE(source.rows().isEmpty());
}
