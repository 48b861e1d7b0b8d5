#include "TCEFConfig.h"

#include "ExecutablePath.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "IniFile.h"
#include "LocalizedTexts.h"
#include "TextRules.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QWidget>

#include <stdexcept>
#include <thread>

std::unique_ptr<TCEFConfig> GlobalCEFApp;

namespace {

constexpr const char *kIniName = "ConfVIdever.ini";
constexpr const char *kDefaultUpdate = "01/01/1500 05:00:00";
constexpr const char *kComponentVersion = "4.0.2.0";
constexpr const char *kDlls = "libcef.dll / chrome_elf.dll";

// Everything up to and including the last "/" (the parent folder for a value without one).
QString folderPart(const QString &value)
{
    const qsizetype slash = value.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : value.left(slash + 1);
}

// Falls back to English when the text table gives nothing for the key, so an error raised before
// the table is filled still has a message.
QString textOr(TTextKey key, const char *english)
{
    const QString t = Txt(key);
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

// Letter case is folded the way the original platform did: ASCII letters only.
bool sameIgnoringCase(const QString &a, const QString &b)
{
    return AsciiSameText(a, b);
}

std::string s(const QString &v)
{
    return v.toStdString();
}

} // namespace

QString FormatIniDateTime(const QDateTime &value)
{
    // Writes a two-digit year, which ParseIniDateTime reads back through its second group of
    // forms.
    return value.toString(QStringLiteral("dd/MM/yy HH:mm:ss"));
}

QDateTime ParseIniDateTime(const QString &text)
{
    const QString t = text.trimmed();
    // Four-digit years are tried first, so "01/01/1500 05:00:00" keeps its century.
    for (const char *form : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "d/M/yyyy H:m:s", "d/M/yyyy H:m"}) {
        const QDateTime v = QDateTime::fromString(t, QString::fromLatin1(form));
        if (v.isValid())
            return v;
    }
    // Qt reads two-digit years as 19yy; the settings mean 20yy.
    for (const char *form : {"dd/MM/yy HH:mm:ss", "dd/MM/yy HH:mm", "d/M/yy H:m:s", "d/M/yy H:m"}) {
        const QDateTime v = QDateTime::fromString(t, QString::fromLatin1(form));
        if (v.isValid())
            return v.addYears(100);
    }
    return {};
}

TCEFConfig::TCEFConfig(const QString &programDir)
{
    // The folder ends in "/" from here on, because file names are simply appended to it.
    QString dir = programDir.isEmpty() ? QString::fromStdString(platform::programDataDir()) : programDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    m_programDir = dir;
}

TCEFConfig::~TCEFConfig()
{
    // Pages must be gone before this: the profile goes first, then the settings file object.
    ReleaseProfile();
}

void TCEFConfig::SetSettings(const ProgramSettings &settings)
{
    m_scriptUrl = settings.bridgeScriptUrl;
}

bool TCEFConfig::StartMainProcess()
{
    if (m_status == TCefAplicationStatus::asInitialized)
        return true;
    FInDesigner = false;
    const QString D = m_programDir;
    {
        std::unique_lock<std::mutex> guard;
        if (LL)
            guard = std::unique_lock<std::mutex>(*LL);
        try {
            m_iniFile = std::make_unique<platform::IniFile>(s(D + kIniName));
            std::this_thread::sleep_for(std::chrono::milliseconds(m_startWaitMs));
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
        } catch (...) {
        }
    }
    if (!m_iniFile)
        m_iniFile = std::make_unique<platform::IniFile>(s(D + kIniName));

    const QString stored = QString::fromStdString(m_iniFile->readString("Videver Comp", "Ultima interação", kDefaultUpdate));
    m_pathJs = D + "js.abr";
    m_errorInt = false;
    m_startTimeOut = 5000;
    QDateTime update = ParseIniDateTime(stored);
    if (!update.isValid())
        update = QDateTime(QDate(1500, 1, 1), QTime(0, 0));
    m_pathJsUpdate = update;

    ReadIniSettings();

    m_runtime.EnableGPU = SetEnableGPU;
    m_runtime.DisableFeatures = SetDisableFeatures;
    if (!m_pathFramework.isEmpty())
        m_runtime.FrameworkDirPath = m_pathFramework;
    if (!m_pathResources.isEmpty())
        m_runtime.ResourcesDirPath = m_pathResources;
    if (!m_pathLocales.isEmpty())
        m_runtime.LocalesDirPath = m_pathLocales;
    if (!m_pathCache.isEmpty())
        m_runtime.Cache = m_pathCache;
    if (!m_pathLogFile.isEmpty())
        m_runtime.LogFile = m_pathLogFile;
    if (SetLogSeverity)
        m_runtime.LogSeverity = 2;
    m_runtime.DestroyApplicationObject = true;

    UpdateIniFile("Path Defines", "FrameWork", m_runtime.FrameworkDirPath);
    UpdateIniFile("Path Defines", "Binary", m_runtime.ResourcesDirPath);
    UpdateIniFile("Path Defines", "Locales", m_runtime.LocalesDirPath);
    UpdateIniFile("Path Defines", "Cache", m_runtime.Cache);
    UpdateIniFile("Path Defines", "Data User", m_pathUserData);
    UpdateIniFile("Path Defines", "Log File", m_runtime.LogFile);
    UpdateIniFile("Path Defines", "Log Console", m_logConsole);
    m_iniFile->writeBool("Path Defines", "GPU", SetEnableGPU);
    m_iniFile->writeBool("Path Defines", "Log Severity", SetLogSeverity);
    m_iniFile->writeBool("Path Defines", "Log Console Active", m_logConsoleActive);

    UpdateIniFile("Videver Comp", "VIdever Versão", kComponentVersion);
    UpdateIniFile("Videver Comp", "Caminho JS", m_scriptUrl);
    UpdateIniFile("Videver Comp", "CEF4 Versão", QStringList{"124", "3", "1", "0"}.join('.'));
    UpdateIniFile("Videver Comp", "CHROME Versão", QStringList{"124", "0", "6367", "60"}.join('.'));
    UpdateIniFile("Videver Comp", "Dlls", kDlls);

    if (Falterdo)
        UpdateDateIniFile();

    return StartRuntime();
}

// Can throw: a stored path whose folder does not exist is refused by its setter, and that ends
// StartMainProcess before the engine is configured.
void TCEFConfig::ReadIniSettings()
{
    m_iniFile->writeString("Informacao", "Aplicativo vinculado", platform::executablePath());
    m_iniFile->writeBool("Informacao", "Valor True", true);
    m_iniFile->writeBool("Informacao", "Valor False", false);
    SetDisableFeatures = QStringLiteral("NetworkService,OutOfBlinkCors");
    const auto text = [&](const char *key) {
        return QString::fromStdString(m_iniFile->readString("Path Defines", key, ""));
    };
    SetEnableGPU = m_iniFile->readBool("Path Defines", "GPU", true);
    SetLogSeverity = m_iniFile->readBool("Path Defines", "Log Severity", false);
    SetLogConsoleActive(m_iniFile->readBool("Path Defines", "Log Console Active", false));
    SetPathFrameworkDirPath(text("FrameWork"));
    SetPathResourcesDirPath(text("Binary"));
    SetPathLocalesDirPath(text("Locales"));
    SetPathCache(text("Cache"));
    SetPathUserDataPath(text("Data User"));
    SetPathLogFile(text("Log File"));
    SetLogConsole(text("Log Console"));
    // The console log always ends up with a folder; SetLogConsole also creates it.
    if (m_logConsole.isEmpty())
        SetLogConsole(m_programDir + "LogVidever/");
    // Empty framework and resource paths tell StartRuntime to look in the environment and then in
    // Qt's own installation.
    m_runtime.FrameworkDirPath.clear();
    m_runtime.ResourcesDirPath.clear();
    m_runtime.LocalesDirPath = QStringLiteral("locales");
    m_runtime.Cache = QStringLiteral("cache");
}

void TCEFConfig::UpdateIniFile(const QString &section, const QString &key, const QString &value)
{
    if (FInDesigner || !m_iniFile)
        return;
    const std::string stored = m_iniFile->readString(s(section), s(key), "");
    // The existence test matters for empty values: a missing key also reads as "", yet it must
    // still be written once.
    if (sameIgnoringCase(QString::fromStdString(stored), value) && m_iniFile->valueExists(s(section), s(key)))
        return;
    m_iniFile->writeString(s(section), s(key), s(value));
    Falterdo = true;
}

void TCEFConfig::UpdateDateIniFile()
{
    m_pathJsUpdate = QDateTime::currentDateTime();
    UpdateIniFile("Videver Comp", "Ultima interação", FormatIniDateTime(m_pathJsUpdate));
}

bool TCEFConfig::PathJsOverdue() const
{
    return PathJsOverdueAt(QDateTime::currentDateTime());
}

bool TCEFConfig::PathJsOverdueAt(const QDateTime &now) const
{
    // The absolute difference also makes a date far in the future overdue, for instance after the
    // clock was set back. Whole minutes are compared: 3059 seconds give 50 and are not overdue,
    // 3060 give 51 and are.
    const qint64 minutes = qAbs(m_pathJsUpdate.secsTo(now)) / 60;
    return minutes > 50;
}

void TCEFConfig::SetError()
{
    m_errorInt = true;
}

// Returns false for an unchanged value before any other check, so setting the same path again is
// harmless even after initialization. A real change either returns true or throws.
bool TCEFConfig::ValidatePathChange(const QString &oldValue, const QString &newValue) const
{
    if (sameIgnoringCase(oldValue, newValue))
        return false;
    const QString folder = folderPart(newValue);
    if (m_status == TCefAplicationStatus::asInitialized)
        throw std::runtime_error(s(textOr(TTextKey::TxtNotAfterInitialized,
            "It is not possible to perform this operation after the component has been initialized")));
    // Only the part up to the last "/" must exist: for "/data/logs/cef.log" that is "/data/logs/".
    // A value without a slash has no folder part and is refused.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw std::runtime_error(s(FillMarkers(textOr(TTextKey::TxtInvalidPath, "The path %s is invalid"), {folder})));
    return true;
}

void TCEFConfig::SetPathWithCheck(QString &field, const QString &value)
{
    if (ValidatePathChange(field, value))
        field = value;
}

void TCEFConfig::SetPathFrameworkDirPath(const QString &value) { SetPathWithCheck(m_pathFramework, value); }
void TCEFConfig::SetPathResourcesDirPath(const QString &value) { SetPathWithCheck(m_pathResources, value); }
void TCEFConfig::SetPathLocalesDirPath(const QString &value) { SetPathWithCheck(m_pathLocales, value); }
void TCEFConfig::SetPathUserDataPath(const QString &value) { SetPathWithCheck(m_pathUserData, value); }
void TCEFConfig::SetPathLogFile(const QString &value) { SetPathWithCheck(m_pathLogFile, value); }

void TCEFConfig::SetPathCache(const QString &value)
{
    // The cache folder is created first, because the check that follows throws if it is missing.
    if (!sameIgnoringCase(m_pathCache, value) && !folderPart(value).isEmpty())
        platform::makeFolders(s(folderPart(value)));
    SetPathWithCheck(m_pathCache, value);
}

void TCEFConfig::SetLogConsole(const QString &value)
{
    if (value.isEmpty()) {
        m_logConsole.clear();
        return;
    }
    // Keeps just the folder: "/tmp/log/a.txt" gives "/tmp/log/", and a bare name falls back to the
    // program folder. Mode 0700 limits the folder to its owner.
    m_logConsole = folderPart(value);
    if (m_logConsole.isEmpty())
        m_logConsole = m_programDir;
    platform::makeFolders(s(m_logConsole), 0700);
}

void TCEFConfig::SetLogConsoleActive(bool value)
{
    m_logConsoleActive = value;
    // Nothing is created while no folder is set; SetLogConsole creates it once one is given.
    if (value && !m_logConsole.isEmpty())
        platform::makeFolders(s(m_logConsole), 0700);
}

void TCEFConfig::SetChromium(QObject *component)
{
    if (component == m_chromium)
        return;
    m_chromium = component;
    // Both derived pointers are cleared first, so a component without a suitable form does not
    // keep those of the previous one.
    m_chromiumForm = nullptr;
    m_inject = nullptr;
    if (!component)
        return;
    // The console window is a form even while it sits inside the main window's panel.
    for (QObject *owner = component->parent(); owner; owner = owner->parent()) {
        // Parents that are neither a window nor a TFrmConsole are skipped; the search ends at the
        // first match.
        auto *widget = qobject_cast<QWidget *>(owner);
        if (!widget || !(widget->isWindow() || owner->inherits("TFrmConsole")))
            continue;
        m_chromiumForm = widget;
        // The "owner" property goes before the Qt parent, which may be just the panel the form
        // sits in. m_inject stays null unless the object found is a VIdever.
        QObject *formOwner = widget->property("owner").value<QObject *>();
        if (!formOwner)
            formOwner = widget->parent();
        if (formOwner && formOwner->inherits("VIdever"))
            m_inject = formOwner;
        break;
    }
}

QWidget *TCEFConfig::ChromiumForm() const
{
    return m_chromiumForm;
}

QString TCEFConfig::AbsoluteFolder(const QString &value) const
{
    // Relative values are resolved against the program folder, not the working directory; absolute
    // ones are only tidied.
    return QDir::cleanPath(QDir(m_programDir).absoluteFilePath(value));
}

// Relies on m_runtime being filled already; StartRuntime appends the result to the flags found in
// the environment.
QStringList TCEFConfig::RuntimeSwitches() const
{
    QStringList sw;
    if (!m_runtime.EnableGPU)
        sw << QStringLiteral("--disable-gpu");
    if (!m_runtime.DisableFeatures.isEmpty())
        sw << QStringLiteral("--disable-features=") + m_runtime.DisableFeatures;
    if (!m_runtime.LogFile.isEmpty())
        sw << QStringLiteral("--enable-logging") << QStringLiteral("--log-file=") + AbsoluteFolder(m_runtime.LogFile);
    if (m_runtime.LogSeverity == 2)
        sw << QStringLiteral("--log-level=0");
    return sw;
}

bool TCEFConfig::StartRuntime()
{
    // Qt WebEngine reads these when its context starts, which is after the QApplication exists.
    QStringList flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(' ', Qt::SkipEmptyParts);
    // Added after the user's own flags, which are kept.
    flags << RuntimeSwitches();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(' ').toLocal8Bit());

    // A configured folder wins over the environment variable, which wins over Qt's install
    // location; the resources below follow the same order.
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!m_runtime.FrameworkDirPath.isEmpty())
        helper = AbsoluteFolder(m_runtime.FrameworkDirPath) + "/QtWebEngineProcess";
    if (helper.isEmpty())
        helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess";
    QString resources = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (!m_runtime.ResourcesDirPath.isEmpty())
        resources = AbsoluteFolder(m_runtime.ResourcesDirPath);
    if (resources.isEmpty())
        resources = QLibraryInfo::path(QLibraryInfo::DataPath) + "/resources";
    // "locales" is the runtime's own default; a folder of that name next to the program wins.
    const QString locales = AbsoluteFolder(m_runtime.LocalesDirPath);
    // If the folder is missing, the variable is left as it was and the engine finds its locales
    // itself.
    if (QFileInfo(locales).isDir())
        qputenv("QTWEBENGINE_LOCALES_PATH", locales.toLocal8Bit());
    qputenv("QTWEBENGINEPROCESS_PATH", helper.toLocal8Bit());
    qputenv("QTWEBENGINE_RESOURCES_PATH", resources.toLocal8Bit());

    // Checks the helper program and the main resource file now, so that a missing one gives a
    // status the caller can test. The path setters stay usable after this failure.
    if (!QFileInfo(helper).isExecutable() || !QFileInfo(resources + "/qtwebengine_resources.pak").isFile()) {
        m_status = TCefAplicationStatus::asErrorMissingFiles;
        return false;
    }
    m_status = TCefAplicationStatus::asInitialized;
    return true;
}

TCEFConfig::ProfileFolders TCEFConfig::PrepareProfileFolders() const
{
    const QString cache = AbsoluteFolder(m_runtime.Cache.isEmpty() ? QStringLiteral("cache") : m_runtime.Cache);
    const QString storage = m_pathUserData.isEmpty() ? cache : AbsoluteFolder(m_pathUserData);
    QDir().mkpath(cache);
    QDir().mkpath(storage);
    return {storage, cache};
}

// Pages using the profile must be deleted before this call. A later Profile() would build a new
// one on the same folders.
void TCEFConfig::ReleaseProfile()
{
    m_profile.reset();
}
