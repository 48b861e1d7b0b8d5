#include "ChromiumLaunch.h"

#include "PrivateFile.h"
#include "ProcessMemory.h"
#include "StaleInstances.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <unistd.h>

namespace {

QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out;
    for (const long p : platform::DescendantProcesses(long(pid)))
        out.append(p);
    return out;
}

QByteArray commandLine(qint64 pid)
{
    return QByteArray::fromStdString(platform::ProcessCommandLine(long(pid)));
}

} // namespace

QString ChromiumLaunch::FindExecutable(const QString &configured, QString *error)
{
    if (!configured.isEmpty()) {
        QString path = configured;
        if (!configured.contains(QLatin1Char('/')))
            path = QStandardPaths::findExecutable(configured);
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        if (error)
            *error = QStringLiteral("The browser %1 (setting BrowserExecutable) was not found or cannot be run")
                         .arg(configured);
        return {};
    }
    for (const char *name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    if (error)
        *error = QStringLiteral("No Chromium browser was found (chromium, chromium-browser or google-chrome on "
                                "the PATH; the setting BrowserExecutable names another). Install the package "
                                "chromium or set BrowserEngine=embedded");
    return {};
}

QString ChromiumLaunch::ProgramFor(const Options &options, QString *error, QString *note)
{
    if (options.executable.isEmpty() && options.headless && !options.headlessShell.isEmpty()) {
        const QString shell = FindExecutable(options.headlessShell, nullptr);
        if (!shell.isEmpty())
            return RealBinary(shell);
        if (note)
            *note =
                QStringLiteral("The headless shell %1 (setting BrowserHeadlessShell) was not found; the full "
                               "browser runs headless instead")
                    .arg(options.headlessShell);
    }
    const QString found = FindExecutable(options.executable, error);
    return found.isEmpty() ? found : RealBinary(found);
}

QString ChromiumLaunch::RealBinary(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Only the distributions' own launchers: a script of the operator's is what they chose to run.
    const bool installed =
        canonical.startsWith(QLatin1String("/usr/")) || canonical.startsWith(QLatin1String("/opt/"));
    QFile file(canonical);
    if (!installed || !file.open(QIODevice::ReadOnly) || file.read(2) != "#!")
        return path;
    // Where the distributions' launchers keep the binary they run: Debian's /usr/lib/chromium/<name>,
    // older ones /usr/lib/<name>/<name>, Google's "chrome" beside its script.
    const QString name = QFileInfo(canonical).fileName();
    for (const QString &candidate :
         {QStringLiteral("/usr/lib/chromium/") + name, QStringLiteral("/usr/lib/%1/%1").arg(name),
          QFileInfo(canonical).absolutePath() + QStringLiteral("/chrome")}) {
        QFile binary(candidate);
        if (QFileInfo(candidate).isExecutable() && binary.open(QIODevice::ReadOnly) &&
            binary.read(4) == "\x7f"
                              "ELF")
            return candidate;
    }
    return path;
}

bool ChromiumLaunch::IsHeadlessShell(const QString &program)
{
    const QString name = QFileInfo(program).fileName();
    return name.contains(QLatin1String("headless-shell")) || name.contains(QLatin1String("headless_shell"));
}

QStringList ChromiumLaunch::Arguments(const Options &options, const QStringList &networkSwitches, bool shell)
{
    QStringList args{
        QStringLiteral("--remote-debugging-pipe"),
        QStringLiteral("--user-data-dir=") + options.profileDir,
        // An unattended sender on a closed machine: nothing of its own goes out or asks anything.
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-quic"),
        QStringLiteral("--disable-breakpad"),
        // Its crash handlers would run beside it and keep a crash store in the account's
        // ~/.config/chromium, outside the profile.
        QStringLiteral("--disable-crashpad-for-testing"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--password-store=basic"),
        // No spare renderer kept ready: one renderer serves the one page (and the memory stays small).
        // The address bar's popup drawn as a web page keeps a renderer of its own loaded from the start
        // (about 55 MB) for an address bar nobody types in; the native popup serves a visible window.
        QStringLiteral(
            "--disable-features=SpareRendererForSitePerProcess,Translate,MediaRouter,OptimizationHints,"
            "WebUIOmniboxPopup,WebUIOmniboxAimPopup"),
        QStringLiteral("--window-size=1000,605"),
        // One page, software drawn: the GPU and network services live in the browser process, two
        // processes fewer (about 30 MB).
        QStringLiteral("--in-process-gpu"),
        QStringLiteral("--enable-features=NetworkServiceInProcess2"),
        // With those two in the browser process, the zygote for unsandboxed processes launches
        // nothing; a process that needs no sandbox is started directly instead.
        QStringLiteral("--no-unsandboxed-zygote"),
    };
    if (shell) {
        // No GPU at all: the shell composites in software (about 15 MB less), its screencast included.
        args << QStringLiteral("--disable-gpu") << QStringLiteral("--disable-software-rasterizer");
    } else if (options.headless) {
        args << QStringLiteral("--headless=new");
    }
    // As Debian's launcher does (its bug 1072299): a small /dev/shm (containers) would make the
    // browser crash when it runs out; the temporary folder serves instead.
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isValid() && shm.rootPath() == u"/dev/shm" && shm.bytesAvailable() < 4080218931LL)
        args << QStringLiteral("--disable-dev-shm-usage");
    // Chromium's sandbox refuses to run as root; any other account keeps it.
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    args << networkSwitches;
    args << QStringLiteral("about:blank");
    return args;
}

// Chromium keeps its single-instance socket in a folder of the temporary folder, linked from the
// profile.
void ChromiumLaunch::RemoveLeftSingletonFolder(const QString &profileDir)
{
    const QString target = QFileInfo(profileDir + QStringLiteral("/SingletonSocket")).symLinkTarget();
    const QFileInfo folder(QFileInfo(target).absolutePath());
    if (target.isEmpty() || !folder.fileName().startsWith(QLatin1String("org.chromium.Chromium.")) ||
        !platform::ownedByThisAccount(QFile::encodeName(folder.absoluteFilePath()).toStdString()))
        return;
    QDir(folder.absoluteFilePath()).removeRecursively();
}

QHash<qint64, QByteArray> ChromiumLaunch::Zygotes(qint64 browserPid)
{
    QHash<qint64, QByteArray> zygotes;
    for (const qint64 pid : descendants(browserPid)) {
        const QByteArray line = commandLine(pid);
        if (line.contains("--type=zygote"))
            zygotes.insert(pid, line);
    }
    return zygotes;
}

bool ChromiumLaunch::ZygotesIntact(const QHash<qint64, QByteArray> &zygotes)
{
    // A zygote gone, or its pid now another process's (one ended and not yet reaped reads empty).
    for (auto it = zygotes.cbegin(); it != zygotes.cend(); ++it) {
        if (commandLine(it.key()) != it.value())
            return false;
    }
    return true;
}

qint64 ChromiumLaunch::PageRenderer(qint64 browserPid)
{
    // The largest renderer of this browser's sites (frames of other sites stay small).
    qint64 best = 0;
    qint64 bestBytes = -1;
    for (const qint64 pid : descendants(browserPid)) {
        const QByteArray line = commandLine(pid);
        if (line.isEmpty())
            continue;
        // The browser's own interface pages have renderers of their own.
        if (!line.contains("--type=renderer") || line.contains("--top-chrome-webui"))
            continue;
        const qint64 bytes = platform::residentBytes(pid).value_or(0);
        if (bytes > bestBytes) {
            best = pid;
            bestBytes = bytes;
        }
    }
    return best;
}
