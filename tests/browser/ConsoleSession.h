#pragma once

#include "TFrmConsole.h"
#include "TempDir.h"
#include "TestOwner.h"
#include "WaitUntil.h"

#include <QJsonObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class WebClientSim;

/// One console window over a real Qt WebEngine page of the web client simulator, served from
/// loopback in this process, in a program folder of its own.
class ConsoleSession
{
public:
    /// `query` is added to the page address ("scan=300&blank=0"); `openExternally` takes the web
    /// addresses of popups (empty: the desktop's browser).
    explicit ConsoleSession(const QString &query = QString(), const QJsonObject &knobs = {},
                            std::function<void(const QUrl &)> openExternally = {});
    ~ConsoleSession();

    /// Renderer processes of this process's browser still running. A profile freed while one still
    /// tears a page down corrupts the browser's memory, so sessions wait for none first.
    static int renderers();

    /// Creates the browser and starts the QR flow in the console's own page.
    void connect(TFormQrCodeType type = TFormQrCodeType::Ft_Http);
    /// Simulated scan; true once the bridge reports Inject_Initialized.
    bool login();
    /// Runs a script in the page and answers its value.
    QVariant eval(const QString &script);
    /// Writes a line to the page's console, as the page would.
    void pageLog(const QString &line);
    /// The recorded calls of a bridge function, in order (parsed JSON objects).
    QList<QJsonObject> calls(const QString &fn) const;
    /// Posts the close event and waits until the window is gone.
    bool close();

    /// The program folder of the test process. One runtime configuration and one web profile serve
    /// every session, as in the program: a profile freed and made again in one process is not
    /// something the browser copes with reliably. Each session's page has its own origin (port).
    static const TempDir &programDir();
    /// Makes the shared runtime configuration when there is none yet.
    static void ensureRuntime();
    /// A console window as the program folder's settings describe it.
    TFrmConsole *newConsole() const;
    std::unique_ptr<WebClientSim> sim;
    std::unique_ptr<TestOwner> owner;
    QPointer<TFrmConsole> console;
    QString pageUrl;
    std::function<void(const QUrl &)> openExternally;
    /// Consoles made by newConsole from then on run as in a run with no screen.
    bool noScreen = false;
};
