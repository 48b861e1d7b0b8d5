#pragma once

#include "BrowserEvents.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ProgramSettings;

/// The version header of a bridge script (its first two lines).
class VIdeverJSDefine
{
public:
    QString Version_JS;
    QString Version_VIdeverMin;
    QString Version_CEF4Min;
};

/// Provides the bridge script: the local "js.abr" next to the executable or, when an update is due,
/// a download that must match the configured SHA-256 digest before anything of it is used.
class VIdeverJS : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinLines = 1400;
    static constexpr const char *kComponentVersion = "4.0.2.0";
    static constexpr const char *kTempFileName = "GetVIdever.tmp";

    /// Takes the script address and digest of `settings` and loads the local copy only; the first
    /// download waits for UpdateNow, after the owner has applied its stored settings.
    explicit VIdeverJS(const ProgramSettings &settings, QObject *POwner = nullptr);
    ~VIdeverJS() override;

    /// Obtains the script now (local copy or download); true when the last load produced one.
    /// A call made while a download is running (from an event handled during it) starts nothing.
    bool UpdateNow();
    void DelFileTemp();

    const QStringList &JSScript() const { return m_scriptLines; }
    void SetJSScript(const QStringList &lines) { m_scriptLines = lines; }
    /// The whole script as one text, lines joined by line feeds.
    QString ScriptText() const { return m_scriptLines.join(QLatin1Char('\n')); }
    bool Ready() const { return m_ready; }
    /// The part of a script meant for every new document before the page's own scripts (the page
    /// library with its settings): the lines between "//@early-begin" and "//@early-end". Empty when
    /// the script has none. Each browser engine installs it its own way.
    static QString DocumentStartScript(const QStringList &lines);
    QString DocumentStartScript() const { return DocumentStartScript(m_scriptLines); }
    QString JSURL() const { return m_scriptUrl; }
    void SetJSURL(const QString &url) { m_scriptUrl = url; }
    QString JSVersion() const { return m_scriptVersion; }
    const VIdeverJSDefine &InjectJSDefine() const { return m_header; }
    QObject *Owner() const { return parent(); }

    /// Folder of "GetVIdever.tmp": the environment's "Temp" when set, else the account's private folder.
    static QString TempFolder();
    QString TempFilePath() const;

    bool AutoUpdate = true;
    int AutoUpdateTimeOut = 10;
    QString JSDigest;
    qint64 MaxDownloadBytes = 16 * 1024 * 1024;
    TNotifyEvent OnUpdateJS;
    TOnErroInternal OnErrorInternal;

    /// Lines of a script file: byte-order mark honoured (UTF-8, UTF-16), else UTF-8 when valid,
    /// else Windows-1252; lines end at CR LF, LF or CR, and a final line break adds no line.
    static QStringList DecodeLines(const QByteArray &bytes);
    /// The lines as the program saves them: UTF-8 with byte-order mark, every line ended by CR LF.
    static QByteArray EncodeLines(const QStringList &lines);

    /// The clock the overdue rule reads (tests move it on); the real one when empty.
    void SetClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    /// SHA-256 of the bytes, in hex.
    static QString DigestOf(const QByteArray &bytes);
    enum class Source
    {
        Local,
        Download
    };

    bool LoadScript(Source source);
    /// The checked lines of a download, or empty.
    QStringList DownloadScript();
    bool ValidateScript(const QStringList &lines);
    bool ReadScriptHeader(const QString &line1, const QString &line2);
    bool WriteTempFile(const QByteArray &bytes);
    /// Whether the local "js.abr" is the script of that SHA-256, as served or as saved after a download.
    bool LocalCopyHasDigest(const QString &digest) const;

    QStringList m_scriptLines;
    QString m_scriptUrl;
    QString m_scriptVersion;
    bool m_ready = false;
    VIdeverJSDefine m_header;
    bool m_updating = false;
    std::function<QDateTime()> m_clock;
};
