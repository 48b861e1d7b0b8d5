// The console's pages in a real Qt WebEngine page: logged in through the form, filled by their script
// from the JSON routes; hostile texts from the sender are shown as text and run nothing.
#include "ConsoleHttp.h"
#include "ConsoleTestSource.h"
#include "ProcessRunner.h"
#include "TempDir.h"
#include "WebConsole.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kHostile[] = {
    QStringLiteral("<script>window.__pwned = 1; document.title = 'pwned'</script>"),
    QStringLiteral("<img src=x onerror=\"window.__pwned = 2; document.title = 'pwned'\">"),
    QStringLiteral("\"><svg onload=\"window.__pwned = 3\">"),
    QStringLiteral("</td></tr><script>window.__pwned = 4</script>"),
    QStringLiteral("<iframe src=\"javascript:parent.__pwned = 5\"></iframe>"),
    QStringLiteral("{{message}} ${window.__pwned = 6} ') ; window.__pwned = 7; ('"),
};

class ConsolePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        token = ConsoleToken::loadOrCreate(dir.file(ConsoleToken::kFileName));
        console = std::make_unique<WebConsole>(source, token);
        WebConsoleOptions options;
        options.port = freeLoopbackPort();
        ASSERT_TRUE(console->start(options))
            << console->error().toStdString();
        profile = std::make_unique<QWebEngineProfile>(); // off the record: its cookies die with it
        page = std::make_unique<QWebEnginePage>(profile.get());
        QObject::connect(page.get(), &QWebEnginePage::loadFinished, [this](bool ok) {
            loads++;
            lastLoadOk = ok;
        });
    }
    void TearDown() override
    {
        page.reset();
        profile.reset();
    }

    bool load(const QString &path)
    {
        const int before = loads;
        page->load(QUrl(console->url() + path.mid(1)));
        return ProcessRunner::waitUntil([&] { return loads > before; }, 30000) && lastLoadOk;
    }

    QVariant eval(const QString &script)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        ProcessRunner::waitUntil([&] { return done; }, 10000);
        return result;
    }

    bool waitFor(const QString &condition)
    {
        return ProcessRunner::waitUntil([&] { return eval(condition).toBool(); }, 15000);
    }

    bool logIn()
    {
        if (!load(QStringLiteral("/login")))
            return false;
        const int before = loads;
        // The token is 64 hex digits: nothing in it needs quoting.
        eval(QStringLiteral("document.getElementById('token').value = '%1'; document.forms[0].requestSubmit();")
                 .arg(QString::fromLatin1(token.value())));
        return ProcessRunner::waitUntil([&] { return loads > before; }, 30000) &&
               eval(QStringLiteral("document.body.dataset.page")).toString() == QLatin1String("status");
    }

    QStringList cellTexts(const QString &bodyId)
    {
        return eval(
                   QStringLiteral("Array.from(document.querySelectorAll('#%1 td')).map(td => td.textContent)")
                       .arg(bodyId))
            .toStringList();
    }

    void expectNothingRan(const QString &title)
    {
        EXPECT_EQ(eval(QStringLiteral("typeof window.__pwned")).toString(), "undefined");
        EXPECT_EQ(page->title(), title);
        // Our own script is the only one; no element was made from a text.
        EXPECT_EQ(eval(QStringLiteral("document.scripts.length")).toInt(), 1);
        EXPECT_EQ(
            eval(QStringLiteral("document.querySelectorAll('td *, dd *, h1 span *, iframe, svg').length"))
                .toInt(),
            0);
    }

    TempDir dir;
    ConsoleTestSource source;
    ConsoleToken token;
    std::unique_ptr<WebConsole> console;
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<QWebEnginePage> page;
    int loads = 0;
    bool lastLoadOk = false;
};

TEST_F(ConsolePage, HostileMessageTextsInTheListAreShownAsText)
{
    QStringList expected;
    int id = 1;
    for (const QString &text : kHostile) {
        source.rowsValue << ConsoleRow{QString::number(id), text, text, text};
        expected << QString::number(id++) << text << text << text;
    }
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(load(QStringLiteral("/queue")));
    ASSERT_TRUE(waitFor(
        QStringLiteral("document.querySelectorAll('#rows tr').length === %1").arg(std::size(kHostile))));
    EXPECT_EQ(cellTexts(QStringLiteral("rows")), expected);
    expectNothingRan(QStringLiteral("Dovrelay console - messages"));
}

TEST_F(ConsolePage, HostileJournalAndStatusTextsAreShownAsText)
{
    for (const QString &text : kHostile) {
        ConsoleJournalEntry e;
        e.outgoingId = text;
        e.state = QStringLiteral("failed");
        e.destination = text;
        e.note = text;
        e.messageId = text;
        e.changedAt = QDateTime::currentDateTimeUtc();
        source.journalValue << e;
    }
    source.journalValue[0].ack = 3;
    source.statusValue.connection = kHostile[0];
    source.statusValue.account = kHostile[1];
    source.statusValue.engine = kHostile[2];
    source.statusValue.bridgeVersion = kHostile[3];
    source.statusValue.lastError = kHostile[4];
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('lastError').textContent.length > 0")));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('connection').textContent")).toString(),
              kHostile[0]);
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('account').textContent")).toString(), kHostile[1]);
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('lastError').textContent")).toString(),
              kHostile[4]);
    expectNothingRan(QStringLiteral("Dovrelay console"));

    ASSERT_TRUE(load(QStringLiteral("/journal")));
    ASSERT_TRUE(waitFor(
        QStringLiteral("document.querySelectorAll('#entries tr').length === %1").arg(std::size(kHostile))));
    const QStringList cells = cellTexts(QStringLiteral("entries"));
    ASSERT_EQ(cells.size(), 7 * std::size(kHostile));
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        EXPECT_EQ(cells[int(7 * i + 1)], kHostile[i]); // id
        EXPECT_EQ(cells[int(7 * i + 4)], kHostile[i]); // note
        EXPECT_EQ(cells[int(7 * i + 5)], kHostile[i]); // WhatsApp id
    }
    EXPECT_EQ(cells[6], "read");
    EXPECT_EQ(cells[13], "");
    expectNothingRan(QStringLiteral("Dovrelay console - journal"));

    // The search box's text goes to the source as the id filter, not into the page.
    eval(QStringLiteral(
             "document.getElementById('q').value = %1; document.querySelector('#search button').click();")
             .arg(QStringLiteral("'<b>42</b>'")));
    ASSERT_TRUE(ProcessRunner::waitUntil(
        [&] {
            return !source.journalQueries.isEmpty() && source.journalQueries.last().search == "<b>42</b>";
        },
        10000));
    expectNothingRan(QStringLiteral("Dovrelay console - journal"));
}

TEST_F(ConsolePage, StatusPageShowsTheQrCodeAndItsButtonsAct)
{
    QImage qr(41, 41, QImage::Format_RGB32);
    qr.fill(Qt::black);
    source.qrValue = qr;
    source.statusValue.loginNeeded = true;
    source.statusValue.connection = QStringLiteral("OFFLINE");
    ASSERT_TRUE(logIn());
    // The image comes from the console under the page's own session, within the page's policy.
    ASSERT_TRUE(waitFor(QStringLiteral("!document.getElementById('qr').hidden && "
                                       "document.getElementById('qrImage').naturalWidth === 41")));
    source.statusValue.loginNeeded = false;
    source.qrValue = QImage();
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('qr').hidden")));

    source.actionResult = {true, QStringLiteral("sending held")};
    eval(QStringLiteral("document.querySelector('button[data-action=pause]').click()"));
    ASSERT_TRUE(
        waitFor(QStringLiteral("document.getElementById('actionResult').textContent === 'sending held'")));
    EXPECT_EQ(source.actions, QList<ConsoleAction>{ConsoleAction::Pause});
}

} // namespace
