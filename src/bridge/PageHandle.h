#pragma once

#include "BrowserNetwork.h"

#include <QImage>
#include <QObject>
#include <QString>

/// The page of a real bridge, as the program's supervision, web console and network window reach it:
/// its renderer, a reload, a heartbeat, the login QR code, the account and the bridge script's
/// version. The bridge implements it; a test double of the bridge has none.
class PageHandle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PageHandle() override;

    /// The process that renders the page, 0 while none is known.
    virtual qint64 RendererPid() const = 0;
    /// Loads the page again; nothing while there is no page.
    virtual void Reload() = 0;
    /// Asks the page whether it is connected; the answer comes as HeartbeatAnswered. Throws the
    /// bridge's state errors (not connected).
    virtual void AskHeartbeat() = 0;
    /// Asks the page once for its login QR code; it comes as QrCodeChanged.
    virtual void CaptureQrCode() = 0;
    /// The logged-in account's number, empty before the page has told it.
    virtual QString OwnNumber() const = 0;
    /// The version in the bridge script's header, empty without a script.
    virtual QString BridgeVersion() const = 0;
    /// Hands changed network settings to the page's browser.
    virtual void UpdateNetwork(const BrowserNetwork &network) = 0;

signals:
    /// The renderer process ended; `abnormal` unless it exited normally.
    void RendererEnded(bool abnormal, int exitCode);
    void HeartbeatAnswered();
    /// A new login QR code, or none (a null image) when no code is to be scanned now.
    void QrCodeChanged(const QImage &image);
    /// The page cannot be brought back in this browser (its renderer kept ending).
    void PageLost(const QString &why);
    /// A problem of the browser for the operator to see (it is in the console log already).
    void BrowserProblem(const QString &text);
    /// The browser's first start failed for good: this run cannot use it.
    void BrowserUnusable(const QString &reason);
};
