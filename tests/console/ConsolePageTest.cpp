// The console's pages in a real Qt WebEngine page: logged in through the form, filled by their script
// from the JSON routes; hostile texts from the sender are shown as text and run nothing.
#include "ConsoleHttp.h"
#include "ConsoleTestSource.h"
#include "ProcessRunner.h"
#include "TempDir.h"
#include "WebConsole.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each payload aims at a different way into the page: a script tag, an event handler, a break out
// of an attribute, a break out of a table cell, a script URL, and template or quote syntax. Each
// one sets window.__pwned to its own numbers, so a failed check shows which text ran (6 or 7 mean
// the last entry). Tests take their row counts from std::size(kHostile), so a new entry needs no
// count changed, but tests that use fixed indexes rely on the present order.
const QString kHostile[] = {
    QStringLiteral("<script>window.__pwned = 1; document.title = 'pwned'</script>"),
    QStringLiteral("<img src=x onerror=\"window.__pwned = 2; document.title = 'pwned'\">"),
    QStringLiteral("\"><svg onload=\"window.__pwned = 3\">"),
    QStringLiteral("</td></tr><script>window.__pwned = 4</script>"),
    QStringLiteral("<iframe src=\"javascript:parent.__pwned = 5\"></iframe>"),
    QStringLiteral("{{message}} ${window.__pwned = 6} ') ; window.__pwned = 7; ('"),
};

// Runs a WebConsole on a loopback port, with a test source behind it, and a browser page in the
// same process. A test fills `source`, logs in, loads a page and then polls the DOM, because rows
// and fields arrive by script after the load has finished. Changes to `source` made later reach an
// open page through its own refresh.
class ConsolePage : public ::testing::Test
{
protected:
    // Each test gets its own token file, port and browser profile, so no session carries over. If
    // the console does not start, the fatal assertion skips the test body; TearDown still runs and
    // finds null pointers, which reset() accepts.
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
        // Counts finished loads, failed ones too. Code that waits for a navigation takes the count
        // before triggering it and waits for a higher one, so an earlier load cannot be mistaken
        // for the new one.
        QObject::connect(page.get(), &QWebEnginePage::loadFinished, [this](bool ok) {
            loads++;
            lastLoadOk = ok;
        });
    }
    void TearDown() override
    {
        // The page must go before its profile: Qt WebEngine requires a profile to outlive the
        // pages that use it. The console is still running here and ends later, with the fixture's
        // members.
        page.reset();
        profile.reset();
    }

    // `path` starts with a slash, which mid(1) removes because the console's URL has to bring its
    // own: "/queue" adds "queue", and "/" adds nothing. True means that the document loaded, not
    // that its script has fetched any data, so callers follow it with waitFor(). After 30 seconds
    // without a finished load the answer is false.
    bool load(const QString &path)
    {
        const int before = loads;
        page->load(QUrl(console->url() + path.mid(1)));
        return ProcessRunner::waitUntil([&] { return loads > before; }, 30000) && lastLoadOk;
    }

    // Makes the asynchronous runJavaScript look like a plain call: the callback stores the value
    // and the wait ends once it has come. Without an answer in 10 seconds the result is an invalid
    // QVariant, which converts to false, 0 or an empty string. A script's array of strings comes
    // back as a list, which cellTexts() uses.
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

    // Evaluates the condition again and again until it holds or about 15 seconds pass. A condition
    // that yields undefined counts as not yet true, so it may name something the page has still to
    // fill in.
    bool waitFor(const QString &condition)
    {
        return ProcessRunner::waitUntil([&] { return eval(condition).toBool(); }, 15000);
    }

    // Leaves the browser on the status page, with a session that later load() calls in the same
    // page go on using. requestSubmit() is used because, unlike submit(), it fires the form's
    // submit event, so a handler in the page's script takes part.
    bool logIn()
    {
        if (!load(QStringLiteral("/login")))
            return false;
        // Taken after the login page has loaded and before the form is sent, so that just the
        // navigation caused by the submit ends the wait below.
        const int before = loads;
        // The token is 64 hex digits: nothing in it needs quoting.
        eval(QStringLiteral("document.getElementById('token').value = '%1'; document.forms[0].requestSubmit();")
                 .arg(QString::fromLatin1(token.value())));
        return ProcessRunner::waitUntil([&] { return loads > before; }, 30000) &&
               eval(QStringLiteral("document.body.dataset.page")).toString() == QLatin1String("status");
    }

    // Returns the cells of all rows as one flat list, row after row. With n columns, column c of
    // row r is at n * r + c, both counted from 0. textContent also includes the text of elements
    // inside a cell, such as a button's label.
    QStringList cellTexts(const QString &bodyId)
    {
        return eval(
                   QStringLiteral("Array.from(document.querySelectorAll('#%1 td')).map(td => td.textContent)")
                       .arg(bodyId))
            .toStringList();
    }

    // Call this once the texts are on the page, or it proves nothing about them. The marker and
    // the title show whether a payload ran; the element counts also catch markup that was inserted
    // but has not run. Cells may hold no elements at all here, so it does not suit a table with
    // cut texts, whose cells contain a button.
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

    /// Which of the page's texts tell the state of its data.
    QString freshText() { return eval(QStringLiteral("document.getElementById('fresh').textContent")).toString(); }

    // The declaration order matters, as members are destroyed in reverse: the console goes before
    // the token and the source it was built with, and the directory holding the token file goes
    // last.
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
        // The same text fills three columns, so each must be escaped on its own. `expected` grows
        // in the order cellTexts() reads: id, then three texts, which makes 24 cells for the six
        // payloads.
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
    // One entry gets an ack and the others keep the default, so both outcomes of the last column
    // are tested: cells[6] is row 0 and reads "read", cells[13] is row 1 (7 * 1 + 6) and stays
    // empty.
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
    // The journal has seven columns, so six payloads give 42 cells. For i = 2 the loop reads cells
    // 15, 18 and 19: the id, the note and the message id of the third row.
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
    // The page asks for the journal on loading too, so the check looks at the last recorded query
    // and waits until it carries the search text unchanged, tags included.
    ASSERT_TRUE(ProcessRunner::waitUntil(
        [&] {
            return !source.journalQueries.isEmpty() && source.journalQueries.last().search == "<b>42</b>";
        },
        10000));
    expectNothingRan(QStringLiteral("Dovrelay console - journal"));
}

TEST_F(ConsolePage, StatusPageShowsTheQrCodeAndItsButtonsAct)
{
    // The odd size identifies the picture: naturalWidth is 0 while an image is missing or broken,
    // so 41 shows that this very image was fetched and decoded.
    QImage qr(41, 41, QImage::Format_RGB32);
    qr.fill(Qt::black);
    source.qrValue = qr;
    source.statusValue.loginNeeded = true;
    source.statusValue.connection = QStringLiteral("OFFLINE");
    ASSERT_TRUE(logIn());
    // The image comes from the console under the page's own session, within the page's policy.
    ASSERT_TRUE(waitFor(QStringLiteral("!document.getElementById('qr').hidden && "
                                       "document.getElementById('qrImage').naturalWidth === 41")));
    // The page is not loaded again, so the code can disappear just through the page's periodic
    // refresh.
    source.statusValue.loginNeeded = false;
    source.qrValue = QImage();
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('qr').hidden")));

    // The answer must be in place before the click, since the page shows what the source returns.
    // Comparing the whole action list afterwards also catches a click that acts twice.
    source.actionResult = {true, QStringLiteral("sending held")};
    eval(QStringLiteral("document.querySelector('button[data-action=pause]').click()"));
    ASSERT_TRUE(
        waitFor(QStringLiteral("document.getElementById('actionResult').textContent === 'sending held'")));
    EXPECT_EQ(source.actions, QList<ConsoleAction>{ConsoleAction::Pause});
}

TEST_F(ConsolePage, LongTextsWrapOrAreCutAndTheTableFitsTheWindow)
{
    // A window of a laptop's width: the page lays out in it as it would on a screen.
    QWebEngineView view;
    // The page is given to a visible view so that widths are real; the width comparison below
    // depends on this layout.
    view.setPage(page.get());
    view.resize(1000, 700);
    view.show();
    // One word without a space gives the browser no ordinary place to break the line, so it would
    // push the State column out of view unless the page cuts or wraps it.
    const QString word(5000, QLatin1Char('x'));
    source.rowsValue << ConsoleRow{"1", "5511900000001", word, "Send"}
                     << ConsoleRow{"2", "5511900000002", QStringLiteral("short text"), "Invalid Number"};
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(load(QStringLiteral("/queue")));
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelectorAll('#rows tr').length === 2")));
    // The State column stays in view: nothing is wider than the page.
    EXPECT_TRUE(eval(QStringLiteral("document.querySelector('.table').scrollWidth <= "
                                    "document.documentElement.clientWidth + 1")).toBool())
        << eval(QStringLiteral("document.querySelector('.table').scrollWidth + ' > ' + "
                               "document.documentElement.clientWidth")).toString().toStdString();
    // Index 3 is the fourth cell of the first row, its state. value() gives an empty string when
    // the cell is missing, so the check fails without stopping the test.
    EXPECT_EQ(cellTexts(QStringLiteral("rows")).value(3), "Send");
    // Cut, with the whole text one click away, and still whole after the next refresh.
    EXPECT_LT(eval(QStringLiteral("document.querySelector('#rows td:nth-child(3)').firstChild.textContent.length")).toInt(),
              500);
    // The length is read from firstChild, the cell's text node, to leave out the button's label.
    // It is below 500 before this click and must be exactly 5000 after it.
    eval(QStringLiteral("document.querySelector('#rows td:nth-child(3) button.more').click()"));
    ASSERT_TRUE(waitFor(QStringLiteral(
        "document.querySelector('#rows td:nth-child(3)').firstChild.textContent.length === 5000")));
    // A changed freshness text is the sign that a refresh has taken place. The opened text has to
    // survive that refresh, which must come within 15 seconds.
    const QString before = freshText();
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return freshText() != before; }, 15000));
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('#rows td:nth-child(3)').firstChild.textContent.length"))
                  .toInt(),
              5000);
    // State colours: sent green, a failure red.
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('#rows tr:nth-child(2) td:nth-child(4)').className"))
                  .toString(),
              "bad-text");
    view.setPage(nullptr); // the page belongs to the fixture
}

TEST_F(ConsolePage, ASelectionSurvivesTheRefresh)
{
    source.rowsValue << ConsoleRow{"4711", "5511900000001", QStringLiteral("hello"), "Not Send"};
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(load(QStringLiteral("/queue")));
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelectorAll('#rows tr').length === 1")));
    // Selects the id in the first cell. If a refresh replaced that cell's nodes, the selection
    // would be lost even with the same data, so the check after the refresh requires unchanged
    // cells to stay in the document.
    eval(QStringLiteral("window.getSelection().selectAllChildren(document.querySelector('#rows td'))"));
    ASSERT_EQ(eval(QStringLiteral("window.getSelection().toString()")).toString(), "4711");
    const QString before = freshText();
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return freshText() != before; }, 15000));
    EXPECT_EQ(eval(QStringLiteral("window.getSelection().toString()")).toString(), "4711");
}

TEST_F(ConsolePage, AStoppedOrGoneSenderIsMarkedStale)
{
    source.statusValue.online = true;
    source.statusValue.connection = QStringLiteral("ONLINE");
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('connection').textContent === 'ONLINE'")));
    EXPECT_TRUE(freshText().startsWith("Updated ")) << freshText().toStdString();
    EXPECT_TRUE(eval(QStringLiteral("document.getElementById('stale').hidden")).toBool());

    // Stopped: the port still takes connections but nothing answers (a process held by SIGSTOP).
    const quint16 port = console->port();
    console.reset();
    QTcpServer hung;
    ASSERT_TRUE(hung.listen(QHostAddress::LocalHost, port));
    QList<QTcpSocket *> held;
    // Accepts each connection and keeps it open without reading or writing, so the page's requests
    // end by its own time limit and not by a refused or closed connection.
    QObject::connect(&hung, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = hung.nextPendingConnection())
            held << s;
    });
    ASSERT_TRUE(ProcessRunner::waitUntil(
        [&] { return !eval(QStringLiteral("document.getElementById('stale').hidden")).toBool(); }, 30000));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('connection').textContent")).toString(), "NO ANSWER");
    EXPECT_TRUE(freshText().startsWith("No answer since ")) << freshText().toStdString();
    EXPECT_TRUE(eval(QStringLiteral("document.getElementById('stale').textContent")).toString().contains("no answer within"));

    // Gone: the port refuses; the mark stays and says why.
    hung.close();
    // close() stops the listening but leaves accepted connections open, so they are deleted as
    // well. This happens while the server, their parent, still exists; each socket then removes
    // itself from it and is not deleted twice.
    qDeleteAll(held);
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('stale').textContent.includes('cannot be reached')")));
    EXPECT_TRUE(eval(QStringLiteral("document.body.classList.contains('stale')")).toBool());
}

TEST_F(ConsolePage, StatusSaysWhyNothingIsSentAndWhatLogoutDoes)
{
    source.statusValue.online = false;
    source.statusValue.connection = QStringLiteral("OFFLINE");
    source.statusValue.sendingActive = false;
    source.statusValue.sendingText = QStringLiteral("no: not logged in (OFFLINE)");
    source.statusValue.unattended = true;
    source.statusValue.programVersion = QStringLiteral("1.0.0");
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('sending').textContent.length > 0")));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('sending').textContent")).toString(),
              "no: not logged in (OFFLINE)");
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('sending').className")).toString(), "bad-text");
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('connection').className")).toString(), "badge bad");
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('programVersion').textContent")).toString(), "1.0.0");
    // In an unattended run the question says that the run ends, and a refusal sends nothing.
    eval(QStringLiteral("window.__asked = []; window.confirm = (q) => { window.__asked.push(q); return false; };"
                        "document.querySelector('button[data-action=logout]').click();"));
    // The replaced confirm() stored its question and returned false, as if the user had declined.
    // The action list must therefore stay empty.
    const QString asked = eval(QStringLiteral("window.__asked.join('|')")).toString();
    EXPECT_TRUE(asked.contains("unattended run then ends")) << asked.toStdString();
    EXPECT_TRUE(source.actions.isEmpty());
}

TEST_F(ConsolePage, JournalInLocalTimePagedAndSearchedByEveryId)
{
    const QDateTime base(QDate(2026, 12, 21), QTime(8, 30), Qt::UTC);
    // Entry i has the id 5000 - i and lies i minutes before the base time, so the list runs from
    // newest to oldest. The number is padded to eight digits: i = 42 gives destination
    // 5511900000042 and id 4958, and i = 117 gives a message id ending in 3EB0117 and id 4883.
    for (int i = 0; i < 250; ++i) {
        ConsoleJournalEntry e;
        e.outgoingId = QString::number(5000 - i);
        e.state = QStringLiteral("reported");
        e.destination = QStringLiteral("55119%1").arg(i, 8, 10, QLatin1Char('0'));
        e.messageId = QStringLiteral("true_%1@c.us_3EB0%2").arg(e.destination).arg(i);
        e.ack = 2;
        e.changedAt = base.addSecs(-60 * i);
        source.journalValue << e;
    }
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(load(QStringLiteral("/journal")));
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelectorAll('#entries tr').length === 100")));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('range').textContent")).toString(),
              QString::fromUtf16(u"1\u2013100 of 250"));
    QStringList cells = cellTexts(QStringLiteral("entries"));
    // Local time, as the console log writes it, with the zone in the column's head.
    EXPECT_EQ(cells[0], base.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(cells[6], "delivered");
    EXPECT_TRUE(eval(QStringLiteral("document.getElementById('whenHead').textContent")).toString().startsWith("Changed ("));

    eval(QStringLiteral("document.getElementById('older').click()"));
    // 250 entries in pages of 100 give 1–100, 101–200 and 201–250. The second page starts with i =
    // 100, hence id 4900; the third has 50 rows and nothing older, so its button is disabled.
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('range').textContent.startsWith('101')")));
    EXPECT_EQ(cellTexts(QStringLiteral("entries")).value(1), "4900");
    eval(QStringLiteral("document.getElementById('older').click()"));
    ASSERT_TRUE(waitFor(QStringLiteral("document.querySelectorAll('#entries tr').length === 50")));
    EXPECT_TRUE(eval(QStringLiteral("document.getElementById('older').disabled")).toBool());

    // Waits for the range line to name the search text before counting rows. After a first search
    // one row is already shown, so the count alone would accept the old result. The text goes into
    // a quoted script string as it is and must hold no quote or backslash.
    const auto search = [&](const QString &text) {
        eval(QStringLiteral("document.getElementById('q').value = '%1'; document.querySelector('#search button').click();")
                 .arg(text));
        return waitFor(QStringLiteral("document.getElementById('range').textContent.includes('%1')").arg(text)) &&
               waitFor(QStringLiteral("document.querySelectorAll('#entries tr').length === 1"));
    };
    ASSERT_TRUE(search(QStringLiteral("3EB0117"))); // WhatsApp id
    EXPECT_EQ(cellTexts(QStringLiteral("entries")).value(1), "4883");
    ASSERT_TRUE(search(QStringLiteral("5511900000042"))); // destination
    EXPECT_EQ(cellTexts(QStringLiteral("entries")).value(1), "4958");
}

TEST_F(ConsolePage, EventsPageShowsTheOutboxAsTextInLocalTimeAndRedelivers)
{
    const QDateTime created(QDate(2026, 12, 21), QTime(8, 30), Qt::UTC);
    source.statusValue.online = true;
    source.statusValue.connection = QStringLiteral("ONLINE");
    ConsoleEvents &e = source.eventsValue;
    e.on = true;
    e.url = kHostile[0];
    e.queued = 5;
    e.delivered = 40;
    e.dead = 1;
    e.lastDelivered = created.addSecs(90);
    e.lastError = kHostile[1];
    // The first event is dead and the other five are queued, matching the totals set above. That
    // puts the dead state in the first row, where the check for "bad-text" looks.
    for (size_t i = 0; i < std::size(kHostile); ++i)
        e.events << ConsoleEvent{QStringLiteral("ev-%1").arg(i), kHostile[i], kHostile[i],
                                 i == 0 ? QStringLiteral("dead") : QStringLiteral("queued"), int(i), created,
                                 kHostile[i]};
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(load(QStringLiteral("/events")));
    ASSERT_TRUE(waitFor(
        QStringLiteral("document.querySelectorAll('#events tr').length === %1").arg(std::size(kHostile))));
    // The head tells the session's state as on every page.
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('connection').textContent === 'ONLINE'")));
    const QStringList cells = cellTexts(QStringLiteral("events"));
    // Six columns for six events give 36 cells; for i = 3 the loop reads cells 18, 19, 20 and 23.
    ASSERT_EQ(cells.size(), 6 * std::size(kHostile));
    const QString local = created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (size_t i = 0; i < std::size(kHostile); ++i) {
        EXPECT_EQ(cells[int(6 * i)], local);
        EXPECT_EQ(cells[int(6 * i + 1)], kHostile[i]); // kind
        EXPECT_EQ(cells[int(6 * i + 2)], kHostile[i]); // message id
        EXPECT_EQ(cells[int(6 * i + 5)], kHostile[i]); // last error
    }
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('#events td:nth-child(4)').className")).toString(),
              "bad-text");
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('eventsUrl').textContent")).toString(), kHostile[0]);
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('eventsLastError').textContent")).toString(),
              kHostile[1]);
    EXPECT_TRUE(eval(QStringLiteral("document.getElementById('eventsLastDelivered').textContent"))
                    .toString()
                    .startsWith(created.addSecs(90).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))));
    EXPECT_TRUE(
        eval(QStringLiteral("document.getElementById('eventsWhenHead').textContent")).toString().startsWith("Created ("));
    EXPECT_TRUE(freshText().startsWith("Updated ")) << freshText().toStdString();
    expectNothingRan(QStringLiteral("Dovrelay console - events"));

    // The result is set first, and confirm() is replaced to agree, so the click goes through
    // without a dialog and the page can show this answer.
    source.actionResult = {true, QStringLiteral("1 events queued again")};
    eval(QStringLiteral("window.confirm = () => true;"
                        "document.querySelector('button[data-action=redeliver]').click()"));
    ASSERT_TRUE(waitFor(
        QStringLiteral("document.getElementById('actionResult').textContent === '1 events queued again'")));
    EXPECT_EQ(source.actions, QList<ConsoleAction>{ConsoleAction::RedeliverEvents});
}

TEST_F(ConsolePage, LoginPageIsStyledNamesTheTokenFileAndSignOutEndsTheSession)
{
    // The root page loads first and then moves on to the login form, so the test waits for the
    // form's page name and not for a single finished load.
    ASSERT_TRUE(load(QStringLiteral("/")));
    // No session in this tab: the page sends its visitor to the login form.
    ASSERT_TRUE(waitFor(QStringLiteral("document.body.dataset.page === 'login'")));
    EXPECT_TRUE(eval(QStringLiteral("document.body.textContent")).toString().contains(token.fileName()));
    // A border style is "none" by default, so "solid" shows that the stylesheet was loaded and
    // applied.
    EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.querySelector('.login')).borderTopStyle")).toString(),
              "solid");
    eval(QStringLiteral("document.getElementById('token').value = 'nope'; document.forms[0].requestSubmit();"));
    ASSERT_TRUE(waitFor(QStringLiteral("document.getElementById('loginProblem').textContent.length > 0")));
    EXPECT_EQ(eval(QStringLiteral("document.cookie")).toString(), "");

    ASSERT_TRUE(logIn());
    EXPECT_EQ(eval(QStringLiteral("document.cookie")).toString(), "");
    // Read before signing out, because the value is needed afterwards to try the old session from
    // outside the browser.
    const QString session = eval(QStringLiteral("sessionStorage.getItem('dovrelay.session')")).toString();
    ASSERT_EQ(session.size(), 64);
    const int before = loads;
    eval(QStringLiteral("document.getElementById('signOut').click()"));
    ASSERT_TRUE(ProcessRunner::waitUntil([&] { return loads > before; }, 15000));
    EXPECT_EQ(eval(QStringLiteral("document.body.dataset.page")).toString(), "login");
    ConsoleHttp http(console->port());
    // Sends the old session in a request of its own. The 401 shows that the console itself has
    // ended the session, not just that the page has forgotten it.
    EXPECT_EQ(http.get("/api/status", {{WebConsole::kSessionHeader, session.toLatin1()}}).status, 401);
}

} // namespace
