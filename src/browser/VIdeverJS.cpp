#include "VIdeverJS.h"

#include "BridgeConstants.h"
#include "ConsoleLog.h"
#include "ConsoleLogUpkeep.h"
#include "Dialogs.h"
#include "ExecutablePath.h"
#include "ProgramSettings.h"
#include "LocalizedTexts.h"
#include "PageBridge.h"
#include "TCEFConfig.h"
#include "TCSVImport.h"
#include "TUrlIndy.h"
#include "TextEncoding.h"
#include "UserFolders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

constexpr const char *kRuntimeVersion[] = {"78", "3", "0"};

// Joins the three parts with dots, giving "78.3.0", the form compared with the minimum in the
// script header.
QString runtimeVersion()
{
    return QStringList{kRuntimeVersion[0], kRuntimeVersion[1], kRuntimeVersion[2]}.join(QLatin1Char('.'));
}

// Callers append file names directly to this result, so either source has to end in a path
// separator.
QString programDir()
{
    return GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString::fromStdString(platform::executableDir());
}

QString pathJs()
{
    // A path set in the application object wins over the default beside the program.
    if (GlobalCEFApp && !GlobalCEFApp->PathJs().isEmpty())
        return GlobalCEFApp->PathJs();
    return programDir() + QStringLiteral("js.abr");
}

// The copy shipped with the program, <prefix>/share/dovrelay/js.abr beside <prefix>/bin (the build
// puts one beside its binary the same way). A program folder without its own js.abr starts from it.
QString shippedScript()
{
    const QFileInfo shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/dovrelay/js.abr"));
    // The canonical path resolves the ".." and any links, so the log names the real file.
    return shipped.isFile() ? shipped.canonicalFilePath() : QString();
}

void logLoader(const QString &text)
{
    ConsoleLogUpkeep::BeforeAppend();
    AppendConsoleLog(text, QStringLiteral("JS.ABR"));
}

void showError(const QString &text)
{
    Dialogs::Request box;
    box.caption = QApplication::applicationName();
    box.text = text;
    box.icon = QMessageBox::Critical;
    Dialogs::show(box);
}

} // namespace

VIdeverJS::VIdeverJS(const ProgramSettings &settings, QObject *POwner) : QObject(POwner)
{
    m_scriptUrl = settings.bridgeScriptUrl;
    JSDigest = settings.bridgeScriptDigest;
    // Only the local copy here: the owner's stored settings (AutoUpdate, time-out) are not applied yet.
    LoadScript(Source::Local);
    m_ready = m_scriptLines.size() >= kMinLines;
}

VIdeverJS::~VIdeverJS()
{
    DelFileTemp();
}

bool VIdeverJS::UpdateNow()
{
    if (m_updating)
        return m_ready;
    m_updating = true;
    bool result = false;
    try {
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
        const bool overdue = GlobalCEFApp ? GlobalCEFApp->PathJsOverdueAt(now) : true;
        // Every start stamps the last update, so an address and digest set for a new script would
        // otherwise never be fetched while a local copy exists: a local copy that is not the
        // configured script makes the download due.
        const auto configuredElsewhere = [this] {
            return !m_scriptUrl.isEmpty() && !JSDigest.trimmed().isEmpty() &&
                   !LocalCopyHasDigest(JSDigest.trimmed());
        };
        if (!AutoUpdate || (!overdue && QFileInfo::exists(pathJs()) && !configuredElsewhere())) {
            result = LoadScript(Source::Local);
        } else {
            result = LoadScript(Source::Download);
            if (!result)
                result = LoadScript(Source::Local);
        }
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
    m_ready = m_scriptLines.size() >= kMinLines;
    return result;
}

QString VIdeverJS::DigestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool VIdeverJS::LocalCopyHasDigest(const QString &digest) const
{
    QFile file(pathJs());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const auto matches = [&](const QByteArray &b) { return DigestOf(b).compare(digest, Qt::CaseInsensitive) == 0; };
    if (matches(bytes))
        return true;
    // A downloaded script is saved with a byte-order mark and CR LF line ends: the text served may have
    // had LF or CR LF, a final line break or none, a byte-order mark or none.
    const QStringList lines = DecodeLines(bytes);
    for (const QString &end : {QStringLiteral("\n"), QStringLiteral("\r\n")}) {
        const QByteArray text = lines.join(end).toUtf8();
        for (const QByteArray &form : {text + end.toUtf8(), text}) {
            if (matches(form) || matches(QByteArray("\xEF\xBB\xBF") + form))
                return true;
        }
    }
    return false;
}

void VIdeverJS::DelFileTemp()
{
    const QString t = TempFilePath();
    if (!t.isEmpty())
        QFile::remove(t);
}

QString VIdeverJS::TempFolder()
{
    QString folder = qEnvironmentVariable("Temp");
    if (folder.isEmpty())
        folder = QString::fromStdString(platform::privateRuntimeDir());
    // An empty folder stays empty, so TempFilePath can report that there is none instead of
    // yielding a path in the root directory.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString VIdeverJS::TempFilePath() const
{
    const QString folder = TempFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1String(kTempFileName);
}

QStringList VIdeverJS::DecodeLines(const QByteArray &bytes)
{
    QString text;
    // Without a byte-order mark this yields no encoding, and the legacy decoder takes over.
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decode(*encoding); // drops the byte-order mark
        text = decode(bytes);
    } else {
        text = QString::fromStdString(
            platform::decodeLegacyText(std::string_view(bytes.constData(), bytes.size())));
    }
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Each line break closes one line, and blank lines are kept: "a\r\nb\n\nc" gives "a", "b", an
    // empty line and "c".
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        // CR LF counts as one break. Taken as two, it would add a blank line after each line and
        // push the second header line off index 1.
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QByteArray VIdeverJS::EncodeLines(const QStringList &lines)
{
    // The mark lets DecodeLines recognise UTF-8 directly when the saved file is read again.
    QByteArray out("\xEF\xBB\xBF");
    for (const QString &line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}

// P remembers where the lines came from and decides at the end whether they must be written to the
// local path.
bool VIdeverJS::LoadScript(Source source)
{
    QString P;
    QStringList loaded;
    bool have = false;
    try {
        if (source == Source::Local) {
            P = pathJs();
            if (!QFileInfo::exists(P)) {
                // First start of this program folder: the shipped script, saved here once it passes.
                const QString shipped = shippedScript();
                if (!shipped.isEmpty()) {
                    logLoader(P + QStringLiteral(" is missing; taking the shipped ") + shipped);
                    // With P no longer the local path, the save step below copies the shipped
                    // script there.
                    P = shipped;
                }
            }
            QFile file(P);
            if (file.exists()) {
                if (file.open(QIODevice::ReadOnly)) {
                    loaded = DecodeLines(file.readAll());
                    have = true;
                } else {
                    logLoader(QStringLiteral("Cannot read ") + P + QStringLiteral(": ") + file.errorString());
                }
            }
        } else {
            // The checked lines themselves, never what the temporary file holds by now.
            loaded = DownloadScript();
            if (!loaded.isEmpty()) {
                P = TempFilePath();
                have = true;
            }
        }
        if (have) {
            m_scriptLines = loaded;
            if (ValidateScript(m_scriptLines)) {
                m_scriptVersion = m_header.Version_JS;
                // ValidateScript accepts a header whose script version is empty, so that case has
                // to be refused here.
                if (m_scriptVersion.isEmpty()) {
                    logLoader(QStringLiteral("Script refused: its header has no Version_JS"));
                    m_scriptLines.clear();
                }
            } else {
                m_scriptLines.clear();
            }
        }
    } catch (const std::exception &e) {
        logLoader(QStringLiteral("Script load failed: ") + QString::fromUtf8(e.what()));
    }

    if (m_scriptLines.size() < kMinLines) {
        m_scriptLines.clear();
        m_scriptVersion.clear();
        return false;
    }
    if (GlobalCEFApp)
        GlobalCEFApp->UpdateDateIniFile();
    const QString local = pathJs();
    // A script read from the local path is not written back over itself.
    if (P.compare(local, Qt::CaseInsensitive) != 0) {
        // QSaveFile replaces the target only on commit, so a failed write leaves the previous file
        // intact. The failure is only logged, and the script in memory stays in use.
        QSaveFile out(local);
        if (!out.open(QIODevice::WriteOnly) || out.write(EncodeLines(m_scriptLines)) < 0 || !out.commit())
            logLoader(QStringLiteral("Cannot save ") + local + QStringLiteral(": ") + out.errorString());
    }
    // The lines and version are already in place here, but during UpdateNow the value of Ready()
    // is still the one from before this load. No handler can be set yet when the constructor
    // loads.
    if (OnUpdateJS)
        OnUpdateJS(this);
    return true;
}

QStringList VIdeverJS::DownloadScript()
{
    DelFileTemp();
    const QString T = TempFilePath();
    // Without an address or an expected digest no download could ever be used: fetch nothing.
    if (m_scriptUrl.isEmpty() || JSDigest.trimmed().isEmpty())
        return {};
    if (T.isEmpty()) {
        logLoader(QStringLiteral("Download skipped: no private temporary folder"));
        return {};
    }

    TUrlIndy http;
    http.RequestHeaders = {{"Accept", "text/html, */*"}, {"Content-Encoding", "raw"}};
    http.TimeOut = AutoUpdateTimeOut;
    http.MaxBytes = MaxDownloadBytes;
    if (!http.GetUrl(m_scriptUrl)) {
        logLoader(QStringLiteral("Download of ") + m_scriptUrl + QStringLiteral(" failed: ") + http.LastError());
        return {};
    }
    const QByteArray bytes = http.ReturnUrl();
    const QString digest = DigestOf(bytes);
    if (digest.compare(JSDigest.trimmed(), Qt::CaseInsensitive) != 0) {
        logLoader(QStringLiteral("Download of ") + m_scriptUrl + QStringLiteral(" refused: SHA-256 ") + digest +
                  QStringLiteral(" is not the configured digest"));
        return {};
    }
    QStringList lines = DecodeLines(bytes);
    if (!ValidateScript(lines))
        return {};
    if (lines.size() > 1 && !QFileInfo::exists(T) && WriteTempFile(EncodeLines(lines)))
        return lines;
    return {};
}

bool VIdeverJS::WriteTempFile(const QByteArray &bytes)
{
    // Created afresh and exclusively (a planted file or link makes this fail), readable by us only.
    QFile file(TempFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        logLoader(QStringLiteral("Cannot create ") + file.fileName() + QStringLiteral(": ") +
                  file.errorString());
        return false;
    }
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    // Only a file created by this call can reach this removal, because an existing one already
    // made the open fail.
    if (!ok)
        QFile::remove(file.fileName());
    return ok;
}

bool VIdeverJS::ValidateScript(const QStringList &lines)
{
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt())
        return false;
    if (lines.size() < kMinLines) {
        logLoader(
            QStringLiteral("Script refused: %1 lines, at least %2 needed").arg(lines.size()).arg(kMinLines));
        return false;
    }
    if (!lines.at(0).contains(QLatin1Char(';')) || !ReadScriptHeader(lines.at(0), lines.at(1))) {
        logLoader(QStringLiteral("Script refused: no version header"));
        return false;
    }
    const QString whole = lines.join(QStringLiteral("\r\n"));
    // The markers are searched in the joined text, ignoring case, and all three must be present.
    for (const char *marker : {"!window.Store", "window.WAPI", "window.Store.Chat."}) {
        if (!whole.contains(QLatin1String(marker), Qt::CaseInsensitive)) {
            logLoader(QStringLiteral("Script refused: it does not contain ") + QLatin1String(marker));
            return false;
        }
    }
    // The required minimum is the first argument and the version at hand the second, here and in
    // the browser check below.
    if (!IsVersionAtLeast(m_header.Version_VIdeverMin, QLatin1String(kComponentVersion))) {
        logLoader(QStringLiteral("Script refused: it needs component version ") +
                  m_header.Version_VIdeverMin);
        // The two version refusals also record an error in the application object, whereas the
        // refusals above only log.
        if (GlobalCEFApp)
            GlobalCEFApp->SetError();
        if (OnErrorInternal)
            showError(Txt(TTextKey::TxtScriptVersion));
        return false;
    }
    if (!IsVersionAtLeast(m_header.Version_CEF4Min, runtimeVersion())) {
        logLoader(QStringLiteral("Script refused: it needs browser version ") +
                  m_header.Version_CEF4Min);
        if (GlobalCEFApp)
            GlobalCEFApp->SetError();
        if (OnErrorInternal)
            showError(Txt(TTextKey::TxtCefVersion, {m_header.Version_CEF4Min, runtimeVersion()}));
        return false;
    }
    ConsoleLogUpkeep::BeforeAppend();
    AppendConsoleLog(QStringLiteral("Versao VIdever: ") + QLatin1String(kComponentVersion), QString());
    AppendConsoleLog(QStringLiteral("Versao  JS.ABR: ") + m_header.Version_JS, QString());
    AppendConsoleLog(QStringLiteral("Versao     CEF: ") + runtimeVersion(), QString());
    AppendConsoleLog(QStringLiteral(" "), QString());
    return true;
}

QString VIdeverJS::DocumentStartScript(const QStringList &lines)
{
    const qsizetype begin = lines.indexOf(QStringLiteral("//@early-begin"));
    const qsizetype end = lines.indexOf(QStringLiteral("//@early-end"));
    // Also covers a missing end marker, whose index is -1. Markers must match a whole line
    // exactly, without extra blanks.
    if (begin < 0 || end <= begin)
        return {};
    // Leaves out both marker lines: with markers at 10 and 14, it takes three lines from index 11.
    return lines.mid(begin + 1, end - begin - 1).join(QLatin1Char('\n'));
}

bool VIdeverJS::ReadScriptHeader(const QString &line1, const QString &line2)
{
    try {
        // Drops the first two characters of each line and caps the rest at 5000, so "//a;b" and
        // "//1;2" become a CSV text of "a;b" over "1;2".
        const QString text = line1.mid(2).left(5000) + QLatin1Char('\n') + line2.mid(2).left(5000);
        TCSVImport csv;
        if (!csv.ImportarCSV_viaTexto(text) || csv.Registros().RecordCount() < 1)
            return false;
        const TCSVTable &t = csv.Registros();
        // Overwritten before the remaining checks run, so m_header may describe a refused script,
        // while m_scriptVersion is only taken after validation succeeds.
        m_header.Version_JS = t.Value(0, QString(PageBridge::kVersionJs));
        m_header.Version_VIdeverMin = t.Value(0, QString(PageBridge::kVersionComponentMin));
        m_header.Version_CEF4Min = t.Value(0, QString(PageBridge::kVersionRuntimeMin));
        return true;
    } catch (...) {
        // An exception while parsing counts as a missing header, so the caller refuses the script
        // in the ordinary way.
        return false;
    }
}
