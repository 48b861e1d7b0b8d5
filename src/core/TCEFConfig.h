#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class ProgramSettings;
class QObject;
class QWidget;

namespace platform {
class IniFile;
}

/// Run state of the embedded browser runtime.
enum class TCefAplicationStatus {
    asLoading,
    asLoaded,
    asInitialized,
    asShuttingDown,
    asUnloaded,
    asErrorMissingFiles,
    asErrorInitializingLibrary,
};

/// The runtime's own settings, written before it starts (what the browser binding's application
/// object holds). Qt WebEngine takes them as Chromium switches and environment values.
struct TCefRuntimeSettings
{
    bool EnableGPU = true;
    QString DisableFeatures;
    QString FrameworkDirPath;
    QString ResourcesDirPath;
    QString LocalesDirPath;
    QString Cache;
    QString LogFile;
    int LogSeverity = 0; // 0 default, 2 information
    bool DestroyApplicationObject = false;
};

/// The process-wide configuration of the embedded browser runtime: "ConfVIdever.ini", the runtime's
/// folders and switches, the persistent web profile, and the values the browser host shares (local
/// bridge script path and update time, console log folder, internal error flag).
class TCEFConfig
{
public:
    /// `programDir` is the executable's folder (tests give another one); empty means the real one.
    explicit TCEFConfig(const QString &programDir = QString());
    ~TCEFConfig();
    TCEFConfig(const TCEFConfig &) = delete;
    TCEFConfig &operator=(const TCEFConfig &) = delete;

    /// The program's settings that the runtime records (the bridge script address under "Caminho JS");
    /// before StartMainProcess.
    void SetSettings(const ProgramSettings &settings);
    /// Configures and starts the runtime; call before the QApplication exists. True when the
    /// runtime can be used. Exceptions of the folder setters reach the caller.
    bool StartMainProcess();

    void UpdateIniFile(const QString &section, const QString &key, const QString &value);
    void UpdateDateIniFile();
    bool PathJsOverdue() const;
    bool PathJsOverdueAt(const QDateTime &now) const;
    void SetError();
    /// False when nothing changes; throws std::runtime_error with the documented texts otherwise.
    bool ValidatePathChange(const QString &oldValue, const QString &newValue) const;

    QObject *Chromium() const { return m_chromium; }
    /// Records the console window's browser component and finds its form and bridge owner.
    void SetChromium(QObject *component);
    QWidget *ChromiumForm() const;
    QObject *Inject() const { return m_inject; }
    platform::IniFile *IniFIle() const { return m_iniFile.get(); }

    QString PathFrameworkDirPath() const { return m_pathFramework; }
    QString PathResourcesDirPath() const { return m_pathResources; }
    QString PathLocalesDirPath() const { return m_pathLocales; }
    QString PathCache() const { return m_pathCache; }
    QString PathUserDataPath() const { return m_pathUserData; }
    QString PathLogFile() const { return m_pathLogFile; }
    void SetPathFrameworkDirPath(const QString &value);
    void SetPathResourcesDirPath(const QString &value);
    void SetPathLocalesDirPath(const QString &value);
    void SetPathCache(const QString &value);
    void SetPathUserDataPath(const QString &value);
    void SetPathLogFile(const QString &value);

    QString PathJs() const { return m_pathJs; }
    QDateTime PathJsUpdate() const { return m_pathJsUpdate; }
    /// Tests: a last update long ago, so that the next record can never tie with it.
    void SetPathJsUpdateForTesting(const QDateTime &at) { m_pathJsUpdate = at; }
    quint32 StartTimeOut() const { return m_startTimeOut; }
    void SetStartTimeOut(quint32 ms) { m_startTimeOut = ms; }
    bool ErrorInt() const { return m_errorInt; }
    QString LogConsole() const { return m_logConsole; }
    void SetLogConsole(const QString &value);
    bool LogConsoleActive() const { return m_logConsoleActive; }
    void SetLogConsoleActive(bool value);

    TCefAplicationStatus Status() const { return m_status; }
    const TCefRuntimeSettings &Runtime() const { return m_runtime; }
    /// The executable's folder, with a trailing "/".
    QString ProgramDir() const { return m_programDir; }
    /// The configured bridge script address recorded under "Caminho JS".
    QString ScriptUrl() const { return m_scriptUrl; }

    /// Where the one persistent web profile keeps its storage and its cache (the configured folders, so
    /// a login survives a restart); both are created.
    struct ProfileFolders
    {
        QString storage;
        QString cache;
    };
    ProfileFolders PrepareProfileFolders() const;
    /// The embedded engine's profile, held here so that it lives as long as this configuration
    /// (the engine makes it on first use, after the QApplication exists); nullptr before.
    QObject *ProfileObject() const { return m_profile.get(); }
    void SetProfileObject(std::unique_ptr<QObject> profile) { m_profile = std::move(profile); }
    /// Frees the profile; every page on it must be gone. Runs before the QApplication ends.
    void ReleaseProfile();
    /// Chromium switches handed to the runtime by StartMainProcess.
    QStringList RuntimeSwitches() const;

    /// Shortens the documented 2000 ms settle wait of StartMainProcess (tests only).
    void SetStartWaitForTesting(int ms) { m_startWaitMs = ms; }

    bool SetEnableGPU = true;
    QString SetDisableFeatures;
    bool SetLogSeverity = false;
    std::mutex *LL = nullptr;

private:
    void ReadIniSettings();
    void SetPathWithCheck(QString &field, const QString &value);
    bool StartRuntime();
    QString AbsoluteFolder(const QString &value) const;

    QString m_programDir;
    QPointer<QObject> m_chromium;
    QPointer<QWidget> m_chromiumForm;
    QPointer<QObject> m_inject;
    std::unique_ptr<platform::IniFile> m_iniFile;
    bool Falterdo = false;
    QString m_pathFramework, m_pathResources, m_pathLocales, m_pathCache, m_pathUserData, m_pathLogFile;
    QString m_pathJs;
    quint32 m_startTimeOut = 0;
    bool m_errorInt = false;
    QDateTime m_pathJsUpdate;
    QString m_logConsole;
    bool FInDesigner = true;
    bool m_logConsoleActive = false;
    TCefRuntimeSettings m_runtime;
    TCefAplicationStatus m_status = TCefAplicationStatus::asLoading;
    QString m_scriptUrl;
    int m_startWaitMs = 2000;
    std::unique_ptr<QObject> m_profile;
};

/// The one runtime configuration of the process, from start-up to the end of main.
extern std::unique_ptr<TCEFConfig> GlobalCEFApp;

/// Dates of the settings files: day/month/year hours:minutes:seconds, two-digit years in 20yy.
QString FormatIniDateTime(const QDateTime &value);
/// Reads that form (also with four-digit years); an invalid QDateTime when it does not parse.
QDateTime ParseIniDateTime(const QString &text);
