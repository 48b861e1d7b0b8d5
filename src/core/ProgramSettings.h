#pragma once

#include <QString>
#include <QStringList>

/// Values the documented program kept built in or left to "a setting": the extra section "Dovrelay"
/// of "Settings.ini". Each key has a default, so a missing or broken file gives the documented form.
class ProgramSettings
{
public:
    static constexpr const char *kSection = "Dovrelay";

    /// Reads the section from the "Settings.ini" of `programDir` (defaults for what is missing).
    static ProgramSettings load(const QString &programDir);

    QString webClientUrl = QStringLiteral("https://web.whatsapp.com/");
    QString bridgeScriptUrl;    // empty: no download, the local "js.abr" only
    QString bridgeScriptDigest; // SHA-256 of a downloaded script, hex; empty: no download is trusted
    QString userAgent;          // empty: the plain Chrome user agent of the bundled Chromium
    QString shortLinkHost; // empty: no short-link service configured; scheme and path stay fixed
    /// HTTP proxy of the SOAP calls, "http://host:port"; empty: direct. The password is stored
    /// protected (a value without the marker is taken as typed); the one here is in clear.
    QString serviceProxy;
    QString serviceProxyUsername;
    QString serviceProxyPassword;
    int soapConnectTimeout = 15; // seconds, for every business and short-link call
    int soapSendTimeout = 60;
    int soapReceiveTimeout = 60;
    QString componentUrl;  // the web addresses inside the two version texts
    QString frameworkUrl;
    /// Test runs only: shortens the one-hour close (seconds).
    int hourCloseSeconds = 3600;
    /// Test runs only: the send loop's documented waits (the two ticks between messages, the pause's
    /// seconds, the reload wait, the close delays, the report wait) at this percentage of their length.
    int timeScalePercent = 100;
    /// Page supervisor: heartbeat interval and answer limit, renderer memory limit, and how long a
    /// recovery waits for the session to come back.
    int supervisorHeartbeatSeconds = 30;
    int supervisorAnswerSeconds = 10;
    int supervisorMemoryLimitMB = 1024;
    int supervisorRecoverySeconds = 120;
    /// How long the check after each injection waits for the bridge to say it is ready.
    int bridgeReadySeconds = 60;
    /// "-testsend": how long it waits for a logged-in, ready session (time to scan the code).
    int testSendLoginSeconds = 120;
    /// Browser engine of the page: "embedded" (Qt WebEngine) or "chromium" (the system's Chromium
    /// over its DevTools pipe); anything else is the embedded one.
    QString browserEngine = QStringLiteral("embedded");
    QString browserExecutable; // empty: chromium, chromium-browser, google-chrome on PATH
    bool browserHeadless = true; // the page is shown in the window either way (screencast)
    /// The headless form of that Chromium, started for BrowserHeadless=1 when BrowserExecutable is
    /// empty; empty: the full browser in its headless mode.
    QString browserHeadlessShell = QStringLiteral("chromium-headless-shell");

    /// Signed events for the business's receiver: its address (empty: off), the HMAC secret (stored
    /// protected; the one here is in clear), the kinds sent (empty: all), how long an undelivered
    /// event is tried before it is given up, and the limit of each request.
    QString eventsUrl;
    QString eventsSecret;
    QStringList eventsKinds;
    int eventsMaxAgeHours = 72;
    int eventsTimeoutSeconds = 30;

    bool chromiumEngine() const { return browserEngine.compare(QLatin1String("chromium"), Qt::CaseInsensitive) == 0; }
};
