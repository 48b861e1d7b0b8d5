// The built bridge script (js.abr of the real web client) in a real Qt WebEngine page, every request
// of the page seen by an interceptor: the loader accepts it, it makes no request of its own, the page
// library is there in the pinned version, and texts reach the library exactly as the program gave them.
#include "JsLiteral.h"
#include "LoopbackHttp.h"
#include "ProgramSettings.h"
#include "TCEFConfig.h"
#include "TempDir.h"
#include "VIdeverJS.h"
#include "WaitUntil.h"
#include "WebEngineBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <gtest/gtest.h>

namespace {

class Recorder : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        QMutexLocker lock(&m_mutex);
        m_urls << info.requestUrl();
    }
    QList<QUrl> urls()
    {
        QMutexLocker lock(&m_mutex);
        return m_urls;
    }

private:
    QMutex m_mutex;
    QList<QUrl> m_urls;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class BridgeScriptPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_http.contentType = "text/html; charset=utf-8";
        // The page notes what its own first script sees.
        m_http.body = "<!doctype html><html><head><title>blank</title>"
                      "<script>window.__seenByPage = typeof window.WPP;</script></head><body>blank</body></html>";
        m_profile = new QWebEngineProfile; // off the record: nothing stored
        m_profile->setUrlRequestInterceptor(&m_recorder);
        m_page = new QWebEnginePage(m_profile);
        ASSERT_TRUE(open(QUrl(m_http.url(QStringLiteral("/")))));
    }
    bool open(const QUrl &url)
    {
        bool loaded = false;
        const auto c = QObject::connect(m_page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        m_page->load(url);
        const bool ok = waitUntil([&] { return loaded; });
        QObject::disconnect(c);
        return ok;
    }
    void TearDown() override
    {
        delete m_page;
        delete m_profile;
    }
    QVariant eval(const QString &script)
    {
        QVariant result;
        bool done = false;
        m_page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        waitUntil([&] { return done; });
        return result;
    }
    // The script as the program has it after its loader's checks.
    QString loadedScript()
    {
        TempDir dir;
        QFile::copy(QStringLiteral(DOVRELAY_BRIDGE_DIR "/js.abr"), dir.file("js.abr"));
        GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
        GlobalCEFApp->SetStartWaitForTesting(0);
        GlobalCEFApp->StartMainProcess();
        VIdeverJS js(ProgramSettings::load(dir.path()));
        EXPECT_TRUE(js.Ready());
        EXPECT_EQ(js.JSVersion(), QStringLiteral("2.0.0.0"));
        const QString text = js.ScriptText();
        GlobalCEFApp.reset();
        return text;
    }
    // Requests other than the blank page's own (and the favicon the browser asks for by itself).
    QStringList foreignRequests()
    {
        QStringList out;
        for (const QUrl &u : m_recorder.urls()) {
            if (u == QUrl(m_http.url(QStringLiteral("/"))) || u == QUrl(m_http.url(QStringLiteral("/favicon.ico"))))
                continue;
            out << u.toString();
        }
        return out;
    }

    LoopbackHttp m_http;
    Recorder m_recorder;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
};

TEST_F(BridgeScriptPage, LoadsThePinnedLibraryOnceAndAsksNothingOfTheNetwork)
{
    const QString script = loadedScript();
    ASSERT_FALSE(script.isEmpty());
    eval(script);
    EXPECT_EQ(eval(QStringLiteral("window.WPP && window.WPP.version")).toString(), QStringLiteral("4.6.0"));
    EXPECT_EQ(eval(QStringLiteral("window.WPPConfig.disableGoogleAnalytics === true && "
                                  "window.WPPConfig.linkPreviewApiServers.length === 0 && "
                                  "window.WPPConfig.deviceName === false"))
                  .toBool(),
              true);
    // Defined at once; not ready on a page that is not the web client.
    EXPECT_EQ(eval(QStringLiteral("typeof window.WAPI.sendMessageToID + typeof getMyNumber + typeof startMonitor"))
                  .toString(),
              QStringLiteral("functionfunctionfunction"));
    EXPECT_FALSE(eval(QStringLiteral("window.WAPI.isReady()")).toBool());
    EXPECT_FALSE(eval(QStringLiteral("window.WAPI.sendMessageToID('5511999999999@c.us', 'hi', 'dv-1-x')")).toBool());

    // A second injection keeps the library it finds.
    eval(QStringLiteral("window.WPP.__first = true"));
    eval(script);
    EXPECT_TRUE(eval(QStringLiteral("window.WPP.__first === true")).toBool());

    // The library's own timers run a while: still no request of its own (no analytics, no previews).
    settle(3000);
    EXPECT_TRUE(m_recorder.urls().contains(QUrl(m_http.url(QStringLiteral("/"))))); // the interceptor sees all
    EXPECT_EQ(foreignRequests(), QStringList());
}

// The type check sees the library's declarations; this sees its bundle: every member of the library
// the adapter calls is there in the pinned version. WhatsApp's own modules (WPP.whatsapp.*) are found
// only inside the web client, so for them the library's export itself is what must be there.
TEST_F(BridgeScriptPage, EveryLibraryMemberTheAdapterCallsIsInTheBundle)
{
    const QString adapter = QString::fromUtf8(readFile(QStringLiteral(DOVRELAY_BRIDGE_SOURCE_DIR "/src/adapter.js")));
    ASSERT_FALSE(adapter.isEmpty());
    QStringList members;
    const QRegularExpression use(QStringLiteral("(?:lib\\(\\)|\\bW)\\.([A-Za-z_][\\w.]*)"));
    for (auto it = use.globalMatch(adapter); it.hasNext();) {
        const QString path = it.next().captured(1);
        if (!members.contains(path))
            members << path;
    }
    ASSERT_GT(members.size(), 30);
    eval(loadedScript());
    const QString check = QStringLiteral(R"JS((function (paths) {
      var missing = [];
      paths.forEach(function (path) {
        var parts = path.split('.');
        var at = window.WPP;
        for (var i = 0; i < parts.length; i++) {
          if (at === null || at === undefined || !Object.getOwnPropertyDescriptor(Object(at), parts[i])) {
            missing.push(path);
            return;
          }
          // WhatsApp's modules behind the export are looked up only in the web client.
          if (parts[0] === 'whatsapp' && (i === 1 && parts[1] !== 'functions' || i === 2))
            return;
          at = at[parts[i]];
        }
        if (at === undefined) missing.push(path);
      });
      return JSON.stringify(missing);
    }))JS") +
                          QStringLiteral("(") +
                          QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(members)).toJson(QJsonDocument::Compact)) +
                          QStringLiteral(")");
    EXPECT_EQ(eval(check).toString().toStdString(), "[]");
}

TEST_F(BridgeScriptPage, HostileTextsReachTheLibraryUnchanged)
{
    eval(QString::fromUtf8(readFile(QStringLiteral(DOVRELAY_BRIDGE_SOURCE_DIR "/test/stand-in-wpp.js"))));
    eval(loadedScript());
    ASSERT_TRUE(eval(QStringLiteral("window.WAPI.isReady()")).toBool());
    // The rows of the program's hostile-text tables.
    const QStringList texts {
        QStringLiteral(R"(say "hi")"), QStringLiteral(R"('); window.__pwned = true; (')"),
        QStringLiteral(R"("); window.__pwned = true; (")"), QStringLiteral(R"(C:\path\to\"file"\ \\)"),
        QStringLiteral("ends with \\"), QStringLiteral("one\r\ntwo\nthree\rfour"),
        QString::fromUtf16(u"a\u2028b\u2029c"), QStringLiteral("</script><script>window.__pwned = true</script>"),
        QStringLiteral("${window.__pwned = true} `x` /* */ // end"), QString::fromUtf16(u"tab\tnul\u0000bell\u0007"),
        QString::fromUtf16(u"ol\u00e1 \U0001F600 \u4f60\u597d"), QStringLiteral("<#MSG_BASE64#> <#MSG_PHONE#>"),
        QString(64 * 1024, QChar(u'x')) + QStringLiteral("\"end"),
    };
    for (int i = 0; i < texts.size(); ++i) {
        const QString call = QStringLiteral("window.WAPI.sendMessageToID(") + JsLiteral(QStringLiteral("5511999999999@c.us")) +
                             QStringLiteral(", ") + JsLiteral(texts[i]) + QStringLiteral(", ") +
                             JsLiteral(QStringLiteral("dv-%1-h").arg(i)) + QStringLiteral(");");
        EXPECT_TRUE(eval(call).toBool()) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return eval(QStringLiteral("window.__standIn.sent.length")).toInt() == texts.size(); }));
    const QJsonArray sent =
        QJsonDocument::fromJson(eval(QStringLiteral("JSON.stringify(window.__standIn.sent.map(function (s) { return s.content; }))"))
                                    .toString()
                                    .toUtf8())
            .array();
    ASSERT_EQ(sent.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(sent.at(i).toString() == texts[i]) << "row " << i;
    EXPECT_FALSE(eval(QStringLiteral("window.__pwned === true")).toBool());
}

TEST_F(BridgeScriptPage, TheEarlyPartIsInEveryDocumentOfTheWebClientBeforeItsOwnScripts)
{
    const QString script = loadedScript();
    const QString early = VIdeverJS::DocumentStartScript(script.split(QLatin1Char('\n')));
    ASSERT_TRUE(early.contains(QStringLiteral("window.WPPConfig")));
    EXPECT_FALSE(early.contains(QStringLiteral("window.WAPI")));
    const QUrl site(m_http.url(QStringLiteral("/")));
    WebEngineBrowser::InstallDocumentStartScript(m_page, early, site);
    ASSERT_TRUE(open(site));
    EXPECT_EQ(eval(QStringLiteral("window.__seenByPage")).toString(), QStringLiteral("object"));
    EXPECT_EQ(eval(QStringLiteral("window.WPP.version")).toString(), QStringLiteral("4.6.0"));
    // The injection after login finds the library and keeps it.
    eval(QStringLiteral("window.WPP.__early = true"));
    eval(script);
    EXPECT_TRUE(eval(QStringLiteral("window.WPP.__early === true && typeof window.WAPI.isReady === 'function'")).toBool());

    // Another origin (here another port) gets nothing.
    LoopbackHttp other;
    other.contentType = m_http.contentType;
    other.body = m_http.body;
    ASSERT_TRUE(open(QUrl(other.url(QStringLiteral("/")))));
    EXPECT_EQ(eval(QStringLiteral("typeof window.WPP")).toString(), QStringLiteral("undefined"));
    settle(1500);
    for (const QUrl &u : m_recorder.urls())
        EXPECT_TRUE(u.path() == QStringLiteral("/") || u.path() == QStringLiteral("/favicon.ico")) << u.toString().toStdString();
}

} // namespace
