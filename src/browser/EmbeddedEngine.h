#pragma once

#include <QString>

class BrowserRuntime;
class QObject;
class QWidget;
struct ProxySettings;

/// The embedded engine (Qt WebEngine) as the rest of the program sees it. It lives in a module of its
/// own, loaded only when that engine is the one in use: a run on the system's Chromium never maps
/// Qt WebEngine into the program's process.
class EmbeddedEngine
{
public:
    virtual ~EmbeddedEngine() = default;

    /// Before the QApplication exists: the network settings as the engine's switches, and the custom
    /// header. Unusable or absent settings change nothing.
    virtual void ApplyProxySettingsAtStart(const ProxySettings &settings) = 0;
    /// The custom header of every request of the web profile from now on; an empty name adds none.
    virtual void SetRequestHeader(const QString &name, const QString &value) = 0;
    /// The console window's browser on the process's persistent profile; `userAgent` empty keeps the
    /// plain Chrome one.
    virtual BrowserRuntime *NewBrowser(QWidget *host, const QString &userAgent, QObject *parent) = 0;
};
