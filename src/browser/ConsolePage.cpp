#include "ConsolePage.h"

ConsolePage::ConsolePage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

void ConsolePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                           const QString &)
{
    emit consoleLine(message);
}

void ConsolePage::javaScriptAlert(const QUrl &, const QString &msg)
{
    emit dialogAnswered(BrowserRuntime::DialogKind::Alert, msg);
}

bool ConsolePage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    // Qt WebEngine asks the leave-page question through here as well.
    emit dialogAnswered(BrowserRuntime::DialogKind::Confirm, msg);
    return BrowserRuntime::DialogAccepted(BrowserRuntime::DialogKind::Confirm);
}

bool ConsolePage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &, QString *)
{
    emit dialogAnswered(BrowserRuntime::DialogKind::Prompt, msg);
    return BrowserRuntime::DialogAccepted(BrowserRuntime::DialogKind::Prompt);
}

QWebEnginePage *ConsolePage::createWindow(WebWindowType)
{
    // Every new window was already answered through newWindowRequested; none is ever opened here.
    return nullptr;
}
