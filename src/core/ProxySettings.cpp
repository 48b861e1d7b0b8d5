/*
 * Turns the text values of one settings section into a checked ProxySettings and that into
 * Chromium command-line switches. ReadProxySettings collects the keys that are present, opens the
 * protected password and hands everything to FromValues, which records the first fault it meets in
 * `problem` instead of throwing. ChromiumSwitches yields nothing while a problem stands, so a
 * half-valid section is never partly applied. The settings in effect are one process-wide object
 * without a lock, to be set before they are read.
 */
#include "ProxySettings.h"

#include "IniFile.h"
#include "SecretStore.h"

#include <QUrl>

namespace {

constexpr const char *kSection = "Config NetWork";

// Counts control characters as blanks too, because isSpace alone would let some of them through.
bool hasBlank(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A host name, an IPv4 address or a bracketed IPv6 address: what goes into a Chromium switch must
// not carry a second rule (";", ",") or another switch.
bool isHost(const QString &host)
{
    // Only the characters between the brackets are checked, not the address form: "[::1]" passes,
    // while "[]" is too short and "[fe80::1%eth0]" fails at the "%".
    if (host.startsWith(u'[')) {
        if (host.size() < 3 || !host.endsWith(u']'))
            return false;
        for (const QChar c : host.mid(1, host.size() - 2))
            if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' || c == u'.'))
                return false;
        return true;
    }
    // The limit below 0x80 is needed because isLetterOrNumber also accepts non-ASCII letters such
    // as "é". A colon is refused here, so an IPv6 address must come in brackets.
    for (const QChar c : host)
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_')))
            return false;
    return !host.isEmpty();
}

// An empty name passes, since the custom header is optional and FromValues makes this check
// whether or not one is set.
bool isHeaderName(const QString &name)
{
    static const QString separators = QStringLiteral("()<>@,;:\\\"/[]?={} \t");
    for (const QChar c : name)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || separators.contains(c))
            return false;
    return true;
}

} // namespace

QString ProxySettings::ServerUrl() const
{
    const char *prefix = scheme == Scheme::Socks5 ? "socks5://" : scheme == Scheme::Socks4 ? "socks4://" : "http://";
    QString h = host;
    if (h.contains(u':') && !h.startsWith(u'['))
        h = u'[' + h + u']';
    return QString::fromLatin1(prefix) + h + u':' + QString::number(port);
}

QStringList ProxySettings::ChromiumSwitches() const
{
    if (!stored || !problem.isEmpty())
        return {};
    switch (mode) {
    case Mode::Direct:
        return {QStringLiteral("--no-proxy-server")};
    case Mode::AutoDetect:
        return {QStringLiteral("--proxy-auto-detect")};
    // The same empty list as for nothing stored, so the engine's own default applies.
    case Mode::System:
        return {};
    case Mode::Fixed: {
        QStringList sw{QStringLiteral("--proxy-server=") + ServerUrl()};
        // FromValues has split the entries at semicolons and reports commas and blanks as a
        // problem, so joining with ";" cannot blur where one entry ends.
        if (!bypass.isEmpty())
            sw << QStringLiteral("--proxy-bypass-list=") + bypass.join(u';');
        return sw;
    }
    case Mode::Pac:
        // The encoded form is plain ASCII, so the Latin-1 conversion loses nothing.
        return {QStringLiteral("--proxy-pac-url=") + QString::fromLatin1(QUrl(pacUrl).toEncoded())};
    }
    return {};
}

const QStringList &ProxySettings::Keys()
{
    static const QStringList keys{"ProxyType",       "ProxyServer",      "ProxyPort",         "ProxyUsername",
                                  "ProxyPassword",   "ProxyScriptURL",   "ProxyByPassList",   "CustomHeaderName",
                                  "CustomHeaderValue", "MaxConnectionsPerProxy", "ProxyScheme"};
    return keys;
}

ProxySettings ProxySettings::FromValues(const QHash<QString, QString> &values)
{
    ProxySettings s;
    // One present key is enough, even with an empty value; `stored` tells an absent section from
    // one that was saved blank.
    for (const QString &key : Keys())
        s.stored = s.stored || values.contains(key);
    const auto text = [&](const char *key) { return values.value(QString::fromLatin1(key)); };
    // Keeps the first problem only, so the order of the checks below decides which message is
    // shown.
    const auto fail = [&](const QString &why) {
        if (s.problem.isEmpty())
            s.problem = why;
    };

    bool ok = false;
    // A blank type means 0, Direct, and leaves `ok` false; the next test therefore looks at the
    // text again before calling it unknown. "4" gives Pac, while "5" or "x" is reported and the
    // mode stays Direct.
    const int type = text("ProxyType").trimmed().isEmpty() ? 0 : text("ProxyType").trimmed().toInt(&ok);
    if (!text("ProxyType").trimmed().isEmpty() && (!ok || type < 0 || type > 4))
        fail(QStringLiteral("The proxy type \"%1\" is unknown.").arg(text("ProxyType")));
    else
        s.mode = Mode(type);
    // The window's rule: anything but SOCKS4 and SOCKS5 is HTTP.
    const int scheme = text("ProxyScheme").trimmed().toInt();
    s.scheme = scheme == 1 ? Scheme::Socks4 : scheme == 2 ? Scheme::Socks5 : Scheme::Http;
    s.host = text("ProxyServer").trimmed();
    // User, password and header value are taken untrimmed, as blanks at their ends may belong to
    // them.
    s.user = text("ProxyUsername");
    s.password = text("ProxyPassword");
    s.pacUrl = text("ProxyScriptURL").trimmed();
    s.headerName = text("CustomHeaderName").trimmed();
    s.headerValue = text("CustomHeaderValue");
    const int connections = text("MaxConnectionsPerProxy").trimmed().toInt(&ok);
    // A blank or non-numeric count leaves the default of 32.
    if (ok)
        s.maxConnectionsPerProxy = connections;
    // Empty pieces are dropped: "a.com; ;b.com" gives two entries. A bad entry is still added, but
    // the problem it raises keeps the whole list from being used.
    for (const QString &entry : text("ProxyByPassList").split(u';', Qt::SkipEmptyParts)) {
        const QString e = entry.trimmed();
        if (e.isEmpty())
            continue;
        if (hasBlank(e) || e.contains(u','))
            fail(QStringLiteral("The address \"%1\" of the list not to proxy contains a blank or a comma.").arg(e));
        s.bypass << e;
    }

    const QString portText = text("ProxyPort").trimmed();
    const uint port = portText.toUInt(&ok, 10);
    // Server and port are mandatory only for a fixed proxy; in the other modes a port outside 1 to
    // 65535 is ignored without a problem.
    if (s.mode == Mode::Fixed) {
        if (s.host.isEmpty())
            fail(QStringLiteral("No proxy server is set."));
        else if (hasBlank(text("ProxyServer").trimmed()))
            fail(QStringLiteral("The proxy server \"%1\" contains a blank.").arg(s.host));
        else if (!isHost(s.host))
            fail(QStringLiteral("The proxy server \"%1\" is not a host name or address.").arg(s.host));
        if (!ok || port == 0 || port > 65535)
            fail(QStringLiteral("'%1' is not a valid port").arg(portText));
        else
            s.port = quint16(port);
    } else if (ok && port > 0 && port <= 65535) {
        s.port = quint16(port);
    }
    if (s.mode == Mode::Pac) {
        const QUrl url(s.pacUrl, QUrl::StrictMode);
        const QString sch = url.scheme().toLower();
        if (s.pacUrl.isEmpty())
            fail(QStringLiteral("No automatic configuration script is set."));
        else if (hasBlank(s.pacUrl) || !url.isValid() ||
                 !(sch == "http" || sch == "https" || sch == "file" || sch == "data"))
            fail(QStringLiteral("The automatic configuration script \"%1\" is not an http, https, file or data "
                                "address.")
                     .arg(s.pacUrl));
    }
    // The header checks apply in every mode, so a bad header also withholds the proxy switches.
    if (!isHeaderName(s.headerName))
        fail(QStringLiteral("The custom header name \"%1\" is not a valid header name.").arg(s.headerName));
    // A line break would end the header early and let the rest of the value be read as another
    // header.
    for (const QChar c : s.headerValue)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            fail(QStringLiteral("The custom header value contains a line break."));
    return s;
}

ProxySettings ReadProxySettings(const platform::IniFile &confVIdever)
{
    QHash<QString, QString> values;
    for (const QString &key : ProxySettings::Keys()) {
        const std::string k = key.toStdString();
        if (confVIdever.valueExists(kSection, k))
            values.insert(key, QString::fromStdString(confVIdever.readString(kSection, k, "")));
    }
    QString problem;
    const std::string stored = values.value(QStringLiteral("ProxyPassword")).toStdString();
    if (!stored.empty()) {
        const auto plain = platform::SecretStore::forCurrentUser().unprotect(stored);
        if (plain) {
            // From here on the map holds the password in clear, which is the form FromValues
            // expects.
            values.insert(QStringLiteral("ProxyPassword"), QString::fromStdString(*plain));
        } else {
            // The key stays in the map with an empty value, so the section still counts as stored
            // and the protected text is never used as a password.
            values.insert(QStringLiteral("ProxyPassword"), QString());
            problem = QStringLiteral("The stored proxy password cannot be opened by this account; type it again "
                                     "in the network settings.");
        }
    }
    ProxySettings s = ProxySettings::FromValues(values);
    // A problem found by FromValues takes precedence over the password message.
    if (!problem.isEmpty() && s.problem.isEmpty())
        s.problem = problem;
    return s;
}

// Values are copied exactly as stored, without unprotecting the password, so they can be written
// back unchanged.
std::vector<std::pair<std::string, std::string>> StoredConfigNetWork(const std::string &path)
{
    std::vector<std::pair<std::string, std::string>> kept;
    const platform::IniFile ini(path);
    for (const QString &key : ProxySettings::Keys()) {
        const std::string k = key.toStdString();
        if (ini.valueExists(kSection, k))
            kept.emplace_back(k, ini.readString(kSection, k, ""));
    }
    return kept;
}

namespace {

ProxySettings &inEffect()
{
    // Created on first use; until something is set it has `stored` false and so gives no switches.
    static ProxySettings settings;
    return settings;
}

} // namespace

const ProxySettings &ProxySettingsInEffect()
{
    return inEffect();
}

void SetProxySettingsInEffect(const ProxySettings &settings)
{
    inEffect() = settings;
}
