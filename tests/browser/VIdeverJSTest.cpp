#include "VIdeverJS.h"

#include "ConsoleLog.h"
#include "ConsoleLogText.h"
#include "Dialogs.h"
#include "ProgramSettings.h"
#include "IniFile.h"
#include "LocalizedTexts.h"
#include "LoopbackHttp.h"
#include "TCEFConfig.h"
#include "TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The defaults describe a script that passes the loader's checks. 1400 is the smallest line count
// accepted, so one line less is enough for a refusal.
struct ScriptShape
{
    int lines = 1400;
    QString line1 = QStringLiteral("//Version_JS;Version_VIdeverMin;Version_CEF4Min");
    QString line2 = QStringLiteral("//2.3.1;4.0.2.0;78.3.0");
    QStringList markers = {QStringLiteral("if (!window.Store) {}"), QStringLiteral("window.WAPI = {};"),
                           QStringLiteral("window.Store.Chat.find();")};
};

// Puts the two header lines and the markers first and fills up to shape.lines. With three markers
// the first filler is "var filler5 = 5;" and a script of 1400 lines ends with filler1399.
QByteArray makeScript(const ScriptShape &shape)
{
    QStringList lines{shape.line1, shape.line2};
    lines << shape.markers;
    while (lines.size() < shape.lines)
        lines << QStringLiteral("var filler%1 = %1;").arg(lines.size());
    // Cuts from the end when headers and markers alone exceed the wanted count, so the count also
    // holds for very small shapes.
    while (lines.size() > shape.lines)
        lines.removeLast();
    // The closing CR LF ends the last line without adding one: LocalScript expects JSScript() to
    // hold exactly shape.lines entries.
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// Lower-case hex of the bytes as the server sends them, before any decoding into lines.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class Loader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTranslatorInject::SetTranslator(TLanguageInject::TL_English);
        QDir().mkpath(m_dir.file("tmp"));
        ::chmod(m_dir.file("tmp").toLocal8Bit().constData(), 0700);
        qputenv("Temp", m_dir.file("tmp").toLocal8Bit());
        start();
        m_oldHandler = Dialogs::setHandler([this](const Dialogs::Request &r) {
            m_boxes << r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        Dialogs::setHandler(m_oldHandler);
        GlobalCEFApp.reset();
        qunsetenv("Temp");
    }
    void start()
    {
        GlobalCEFApp = std::make_unique<TCEFConfig>(m_dir.path());
        GlobalCEFApp->SetStartWaitForTesting(0);
        ASSERT_TRUE(GlobalCEFApp->StartMainProcess());
        GlobalCEFApp->SetLogConsoleActive(true);
    }
    // Two hours on: the last update is overdue.
    static void overdue(VIdeverJS &js)
    {
        js.SetClockForTesting([] { return QDateTime::currentDateTime().addSecs(7200); });
    }
    void configure(const QString &url, const QString &digest)
    {
        platform::IniFile ini(m_dir.file("Settings.ini").toStdString());
        ini.writeString("Dovrelay", "BridgeScriptUrl", url.toStdString());
        ini.writeString("Dovrelay", "BridgeScriptDigest", digest.toStdString());
    }
    /// The settings a loader is made with: those of the program folder's Settings.ini.
    ProgramSettings settings() const { return ProgramSettings::load(m_dir.path()); }
    QString tempFile() const { return m_dir.file("tmp/GetVIdever.tmp"); }
    QString localFile() const { return m_dir.file("js.abr"); }
    QString consoleLog() const { return consoleLogText(GlobalCEFApp->LogConsole()); }

    TempDir m_dir;
    QStringList m_boxes;
    Dialogs::Handler m_oldHandler;
};

// ---- the local copy -------------------------------------------------------------------------------

struct LocalCase
{
    const char *name;
    ScriptShape shape;
    // Expected from UpdateNow() and Ready() alike.
    bool ready;
    // True just for the rows whose script demands a newer version; a script with a bad layout is
    // refused without setting it.
    bool errorInt = false;
    const char *box = nullptr; // start of the message box text, when one is expected
};

class LocalScript : public Loader, public ::testing::WithParamInterface<LocalCase>
{
};

TEST_P(LocalScript, IsAcceptedOrRefusedAsDocumented)
{
    const LocalCase &c = GetParam();
    VIdeverJS js(settings()); // nothing local yet: the handler is attached before the first check, as the bridge does
    m_dir.write("js.abr", makeScript(c.shape));
    js.OnErrorInternal = [](QObject *, const QString &, const QString &) {};
    EXPECT_EQ(js.UpdateNow(), c.ready);
    EXPECT_EQ(js.Ready(), c.ready);
    EXPECT_EQ(js.JSScript().size(), c.ready ? c.shape.lines : 0);
    EXPECT_EQ(GlobalCEFApp->ErrorInt(), c.errorInt);
    if (c.box) {
        ASSERT_FALSE(m_boxes.isEmpty());
        EXPECT_TRUE(m_boxes.first().startsWith(QLatin1String(c.box))) << m_boxes.first().toStdString();
    } else {
        EXPECT_TRUE(m_boxes.isEmpty());
    }
    if (c.ready) {
        EXPECT_EQ(js.JSVersion(), js.InjectJSDefine().Version_JS);
        EXPECT_TRUE(consoleLog().contains("]  Versao  JS.ABR: " + js.JSVersion()));
        for (const QFileInfo &f : QDir(GlobalCEFApp->LogConsole()).entryInfoList({"*.log"}, QDir::Files)) {
            struct stat st
            {
            };
            ASSERT_EQ(::stat(f.filePath().toLocal8Bit().constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f.fileName().toStdString();
        }
    }
}

// This helper and the three after it change one field of an acceptable script, so a refusal can be
// traced to that field.
ScriptShape with(int lines)
{
    ScriptShape s;
    s.lines = lines;
    return s;
}
ScriptShape withLine1(const char *line1)
{
    ScriptShape s;
    s.line1 = QString::fromLatin1(line1);
    return s;
}
ScriptShape withLine2(const char *line2)
{
    ScriptShape s;
    s.line2 = QString::fromLatin1(line2);
    return s;
}
ScriptShape withMarkers(QStringList markers)
{
    ScriptShape s;
    s.markers = std::move(markers);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LocalScript,
    ::testing::Values(
        LocalCase{"Exactly1400Lines", with(1400), true}, LocalCase{"Lines1399", with(1399), false},
        LocalCase{"ShortScript", with(12), false},
        LocalCase{"FirstLineWithoutSemicolon", withLine1("//Version_JS,Version_VIdeverMin,Version_CEF4Min"),
                  false},
        LocalCase{"NoHeaderAtAll", withLine1("(function(){"), false},
        LocalCase{"EmptyVersionJs", withLine2("//;4.0.2.0;78.3.0"), false},
        LocalCase{"LowerCaseMarker",
                  withMarkers({"if (!window.Store) {}", "window.wapi = {};", "window.Store.Chat.x();"}),
                  true},
        LocalCase{"MissingStoreMarker", withMarkers({"window.WAPI = {};", "window.Store.Chat.x();"}), false},
        LocalCase{"MissingApiMarker", withMarkers({"if (!window.Store) {}", "window.Store.Chat.x();"}),
                  false},
        LocalCase{"MissingChatMarker", withMarkers({"if (!window.Store) {}", "window.WAPI = {};"}), false},
        LocalCase{"ComponentVersionEqual", withLine2("//1;4.0.2.0;78.3.0"), true},
        LocalCase{"ComponentVersionTooNew", withLine2("//1;4.0.2.1;78.3.0"), false, true,
                  "Your version of VIdever component is not compatible"},
        LocalCase{"RuntimeVersionTooNew", withLine2("//1;4.0.2.0;78.3.1"), false, true,
                  "Your CEF4 version is not compatible"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Loader, VersionMessageNamesBothRuntimeVersions)
{
    VIdeverJS js(settings());
    m_dir.write("js.abr", makeScript(withLine2("//1;4.0.2.0;79.0")));
    js.OnErrorInternal = [](QObject *, const QString &, const QString &) {};
    EXPECT_FALSE(js.UpdateNow());
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].contains("Required version: 79.0")) << m_boxes[0].toStdString();
    EXPECT_TRUE(m_boxes[0].contains("Identified version: 78.3.0"));
    // Once set, no script is accepted for the rest of the run, without a further message.
    m_dir.write("js.abr", makeScript({}));
    EXPECT_FALSE(js.UpdateNow());
    EXPECT_EQ(m_boxes.size(), 1);
}

TEST_F(Loader, VersionCheckWithoutErrorHandlerShowsNoBox)
{
    m_dir.write("js.abr", makeScript(withLine2("//1;9.0;78.3.0")));
    VIdeverJS js(settings());
    EXPECT_FALSE(js.UpdateNow());
    EXPECT_TRUE(m_boxes.isEmpty());
    EXPECT_TRUE(GlobalCEFApp->ErrorInt());
}

TEST_F(Loader, ConstructorLoadsTheLocalCopyOnlyAndSavedFileIsReadBack)
{
    LoopbackHttp server;
    server.body = makeScript({});
    configure(server.url(), sha256(server.body));
    // UTF-16 with byte-order mark: the platform's encoding detection must find it.
    const QByteArray script = makeScript({});
    QByteArray utf16("\xFF\xFE");
    const QString text = QString::fromUtf8(script);
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    m_dir.write("js.abr", utf16);

    VIdeverJS js(settings());
    overdue(js);
    EXPECT_TRUE(js.Ready());
    EXPECT_EQ(server.requests, 0);
    EXPECT_EQ(js.JSScript().first(), ScriptShape().line1);

    // What the program saves (UTF-8 with BOM, CR LF) is accepted next time.
    m_dir.write("js.abr", VIdeverJS::EncodeLines(VIdeverJS::DecodeLines(script)));
    VIdeverJS again(settings());
    EXPECT_TRUE(again.Ready());
    EXPECT_EQ(again.JSScript(), VIdeverJS::DecodeLines(script));
}

// ---- downloads ------------------------------------------------------------------------------------

TEST_F(Loader, DownloadMatchingTheDigestIsLoadedStoredAndAnnounced)
{
    LoopbackHttp server;
    server.body = makeScript(withLine2("//7.7.7;4.0.2.0;78.3.0"));
    configure(server.url(), sha256(server.body).toUpper());
    VIdeverJS js(settings());
    EXPECT_FALSE(js.Ready());
    int updates = 0;
    js.OnUpdateJS = [&](QObject *sender) {
        EXPECT_EQ(sender, &js);
        ++updates;
    };
    EXPECT_TRUE(js.UpdateNow());
    EXPECT_TRUE(js.Ready());
    EXPECT_EQ(js.JSVersion(), "7.7.7");
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(server.lastRequest.contains("User-Agent: Mozilla/5.0 (compatible; Test)"));
    EXPECT_TRUE(server.lastRequest.contains("Accept: text/html, */*"));

    const QByteArray saved = m_dir.read("js.abr");
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(VIdeverJS::DecodeLines(saved), VIdeverJS::DecodeLines(server.body));
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(tempFile().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString tmp = tempFile();
    {
        VIdeverJS gone(settings());
    }
    EXPECT_FALSE(QFileInfo::exists(tmp)); // every loader deletes it when it goes
}

struct RefusedCase
{
    const char *name;
    LoopbackHttp::Mode mode;
    ScriptShape shape;
    bool wrongDigest = false;
    bool emptyDigest = false;
    // Not used for RedirectForever, where the test asks for more than one request instead.
    int requests = 1;
    bool box = false;
};

class RefusedDownload : public Loader, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedDownload, IsNeverStoredAndTheLocalCopyServes)
{
    const RefusedCase &c = GetParam();
    LoopbackHttp server;
    server.mode = c.mode;
    server.body = makeScript(c.shape);
    configure(server.url(), c.emptyDigest   ? QString()
                            : c.wrongDigest ? sha256("other")
                                            : sha256(server.body));
    const QByteArray local = makeScript(withLine2("//1.0.0-local;4.0.2.0;78.3.0"));
    m_dir.write("js.abr", local);
    VIdeverJS js(settings());
    js.AutoUpdateTimeOut = 1;
    ASSERT_TRUE(js.Ready());
    overdue(js);
    EXPECT_TRUE(js.UpdateNow());
    EXPECT_EQ(js.JSVersion(), "1.0.0-local");
    EXPECT_FALSE(QFileInfo::exists(tempFile()));
    // The held script is saved again (documented), with the same lines.
    EXPECT_TRUE(VIdeverJS::DecodeLines(m_dir.read("js.abr")) == VIdeverJS::DecodeLines(local));
    if (c.mode == LoopbackHttp::Mode::RedirectForever)
        EXPECT_GT(server.requests, 1);
    else
        EXPECT_EQ(server.requests, c.requests);
    EXPECT_EQ(!m_boxes.isEmpty(), c.box);
    if (c.box) {
        EXPECT_TRUE(m_boxes.first().startsWith("Erro HTTP GET (js.abr) ")) << m_boxes.first().toStdString();
    }
}

// The values after the shape are wrongDigest, emptyDigest, requests and box. In these rows refused
// content stays silent, while a failed transfer shows a box.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedDownload,
    ::testing::Values(
        RefusedCase{"DigestMismatch", LoopbackHttp::Mode::Serve, {}, true},
        RefusedCase{"NoDigestConfigured", LoopbackHttp::Mode::Serve, {}, false, true, 0},
        RefusedCase{"ShortScript", LoopbackHttp::Mode::Serve, with(40)},
        RefusedCase{"BadHeader", LoopbackHttp::Mode::Serve, withLine1("// no header")},
        RefusedCase{"BadMarkers", LoopbackHttp::Mode::Serve, withMarkers({"x"})},
        RefusedCase{"NotFound", LoopbackHttp::Mode::NotFound, {}, false, false, 1, true},
        RefusedCase{"Hangs", LoopbackHttp::Mode::Hang, {}, false, false, 1, true},
        RefusedCase{"RedirectsForever", LoopbackHttp::Mode::RedirectForever, {}, false, false, 1, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Each start stamps the last update, so only a local copy that is not the configured script makes the
// download due then; the configured one, as served or as saved after its download, is used unchanged.
struct AtStartCase
{
    const char *name;
    bool localIsServed;     // the local copy holds the served script
    bool savedForm;         // in the form the loader saves a download in (BOM, CR LF)
    bool configured = true; // address and digest set
};

class AtStart : public Loader, public ::testing::WithParamInterface<AtStartCase>
{
};

TEST_P(AtStart, DownloadsOnlyWhenTheLocalCopyIsNotTheConfiguredScript)
{
    const AtStartCase &c = GetParam();
    LoopbackHttp server;
    // As the bridge build writes it: LF line ends, a final line break, no byte-order mark.
    server.body = makeScript(withLine2("//2.0.0.0+wa-js.9.9.9;4.0.2.0;78.3.0")).replace("\r\n", "\n");
    const QByteArray old = makeScript(withLine2("//2.0.0.0;4.0.2.0;78.3.0"));
    const QByteArray local = !c.localIsServed ? old
                             : c.savedForm    ? VIdeverJS::EncodeLines(VIdeverJS::DecodeLines(server.body))
                                              : server.body;
    m_dir.write("js.abr", local);
    configure(c.configured ? server.url() : QString(), c.configured ? sha256(server.body) : QString());
    VIdeverJS js(settings());
    EXPECT_TRUE(js.UpdateNow());
    const bool download = c.configured && !c.localIsServed;
    EXPECT_EQ(server.requests, download ? 1 : 0);
    EXPECT_EQ(js.JSVersion(), c.localIsServed || download ? "2.0.0.0+wa-js.9.9.9" : "2.0.0.0");
    if (!download)
        return;
    // The next start (the last update is now again) finds the configured script saved here and
    // fetches nothing.
    VIdeverJS next(settings());
    EXPECT_TRUE(next.UpdateNow());
    EXPECT_EQ(next.JSVersion(), "2.0.0.0+wa-js.9.9.9");
    EXPECT_EQ(server.requests, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, AtStart,
                         ::testing::Values(AtStartCase{"LocalIsAnotherScript", false, false},
                                           AtStartCase{"LocalIsTheServedFile", true, false},
                                           AtStartCase{"LocalIsTheSavedDownload", true, true},
                                           AtStartCase{"NothingConfigured", false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Loader, DownloadOfTooNewScriptStopsTheBridge)
{
    LoopbackHttp server;
    server.body = makeScript(withLine2("//9;5.0;78.3.0"));
    configure(server.url(), sha256(server.body));
    VIdeverJS js(settings());
    js.OnErrorInternal = [](QObject *, const QString &, const QString &) {};
    EXPECT_FALSE(js.UpdateNow());
    EXPECT_TRUE(GlobalCEFApp->ErrorInt());
    EXPECT_FALSE(QFileInfo::exists(localFile()));
    EXPECT_EQ(m_boxes.size(), 1);
}

TEST_F(Loader, DownloadOverTheSizeCapIsRefused)
{
    LoopbackHttp server;
    server.body = makeScript({});
    configure(server.url(), sha256(server.body));
    VIdeverJS js(settings());
    js.MaxDownloadBytes = 1000;
    EXPECT_FALSE(js.UpdateNow());
    EXPECT_FALSE(QFileInfo::exists(localFile()));
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].contains("larger than 1000 bytes"));
}

TEST_F(Loader, FailedDownloadKeepsTheHeldScriptAndSavesIt)
{
    LoopbackHttp server;
    server.mode = LoopbackHttp::Mode::NotFound;
    configure(server.url(), sha256("x"));
    const QByteArray script = makeScript({});
    m_dir.write("js.abr", script);
    VIdeverJS js(settings());
    ASSERT_TRUE(js.Ready());
    QFile::remove(localFile());
    overdue(js);
    // The last update recorded a month ago: the new record must be the time of this update, and can
    // never tie with the one the first load made within the clock's resolution.
    GlobalCEFApp->SetPathJsUpdateForTesting(QDateTime::currentDateTime().addDays(-30));
    const QDateTime started = QDateTime::currentDateTime();
    EXPECT_TRUE(js.UpdateNow());
    EXPECT_TRUE(js.Ready());
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(VIdeverJS::DecodeLines(m_dir.read("js.abr")), VIdeverJS::DecodeLines(script));
    EXPECT_GE(GlobalCEFApp->PathJsUpdate(), started);
}

TEST_F(Loader, AutoUpdateOffNeverDownloads)
{
    LoopbackHttp server;
    server.body = makeScript({});
    configure(server.url(), sha256(server.body));
    VIdeverJS js(settings());
    overdue(js);
    js.AutoUpdate = false;
    EXPECT_FALSE(js.UpdateNow());
    EXPECT_EQ(server.requests, 0);
}

TEST_F(Loader, PlantedTemporaryLinkIsRemovedNotFollowed)
{
    LoopbackHttp server;
    server.body = makeScript({});
    configure(server.url(), sha256(server.body));
    const QString victim = m_dir.write("victim.txt", "keep me");
    ASSERT_TRUE(QFile::link(victim, tempFile()));
    VIdeverJS js(settings());
    EXPECT_TRUE(js.UpdateNow());
    EXPECT_EQ(m_dir.read("victim.txt"), "keep me");
    EXPECT_FALSE(QFileInfo(tempFile()).isSymLink());
}

} // namespace
