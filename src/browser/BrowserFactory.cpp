#include "BrowserFactory.h"

#include "ChromiumBrowser.h"
#include "ProgramSettings.h"
#include "LoadEmbeddedEngine.h"

#include <QDir>

BrowserChoice BrowserChoice::Of(const ProgramSettings &settings, const QString &programDir, const BrowserNetwork &network)
{
    BrowserChoice c;
    c.chromium = settings.chromiumEngine();
    c.userAgent = settings.userAgent;
    c.network = network;
    c.executable = settings.browserExecutable;
    c.headless = settings.browserHeadless;
    c.headlessShell = settings.browserHeadlessShell;
    // Its own profile beside the embedded one's: the two engines' stores do not mix.
    c.profileDir = QDir::cleanPath(programDir + QStringLiteral("/cache-chromium"));
    return c;
}

namespace {

std::unique_ptr<BrowserRuntime> makeChromium(const BrowserChoice &choice, QWidget *host)
{
    ChromiumBrowser::Options options;
    options.executable = choice.executable;
    options.headless = choice.headless;
    options.headlessShell = choice.headlessShell;
    options.userAgent = choice.userAgent;
    options.startAnswerMs = choice.startAnswerMs;
    options.profileDir = choice.profileDir;
    options.network = choice.network;
    return std::make_unique<ChromiumBrowser>(host, options);
}

} // namespace

std::unique_ptr<BrowserRuntime> MakeBrowser(const BrowserChoice &choice, QWidget *host)
{
    if (choice.chromium)
        return makeChromium(choice, host);
    // Qt WebEngine's proxy is the process's, set at start; the header goes in with UpdatePreferences.
    QString error;
    EmbeddedEngine *engine = LoadEmbeddedEngine(&error);
    // The program's start loads it before any window exists and ends when it cannot.
    if (!engine)
        qFatal("%s", qPrintable(error));
    return std::unique_ptr<BrowserRuntime>(engine->NewBrowser(host, choice.userAgent, nullptr));
}
