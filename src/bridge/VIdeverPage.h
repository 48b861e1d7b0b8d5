#pragma once

#include "PageHandle.h"

class BrowserRuntime;
class TResultQRCodeClass;
class VIdever;

/// The page handle of the bridge component: its calls reach the console window while there is one.
class VIdeverPage : public PageHandle
{
    Q_OBJECT

public:
    explicit VIdeverPage(VIdever &bridge);

    qint64 RendererPid() const override;
    void Reload() override;
    void AskHeartbeat() override;
    void CaptureQrCode() override;
    QString OwnNumber() const override;
    QString BridgeVersion() const override;
    void UpdateNetwork(const BrowserNetwork &network) override;

    /// The browser of a new console window: its renderer and its problems reach the handle's signals.
    void Watch(BrowserRuntime &browser);
    /// Someone listens to QrCodeChanged (the bridge asks for QR codes only then).
    bool QrCodeWanted() const;
    void TakeQrCode(const TResultQRCodeClass *code);

private:
    BrowserRuntime *browser() const;

    VIdever &m_bridge;
};
