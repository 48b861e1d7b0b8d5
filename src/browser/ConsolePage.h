#pragma once

#include "BrowserRuntime.h"

#include <QWebEnginePage>

/// The page of the console window: hands every console line on, answers page dialogs at once
/// (alert accepted, confirm and leave-page true, prompt cancelled) and opens no window of its own.
class ConsolePage : public QWebEnginePage
{
    Q_OBJECT

public:
    ConsolePage(QWebEngineProfile *profile, QObject *parent);

signals:
    void consoleLine(const QString &message);
    void dialogAnswered(BrowserRuntime::DialogKind kind, const QString &text);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};
