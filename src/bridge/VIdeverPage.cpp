#include "VIdeverPage.h"

#include "BrowserRuntime.h"
#include "TFrmConsole.h"
#include "TQrCodeClass.h"
#include "VIdever.h"
#include "VIdeverJS.h"

#include <QMetaMethod>

VIdeverPage::VIdeverPage(VIdever &bridge) : m_bridge(bridge)
{
    connect(&bridge, &VIdever::OnIsConnected, this, [this](QObject *, bool) { emit HeartbeatAnswered(); });
    connect(&bridge, &VIdever::OnPageLost, this, [this](QObject *, const QString &why) { emit PageLost(why); });
}

BrowserRuntime *VIdeverPage::browser() const
{
    TFrmConsole *console = m_bridge.Console();
    return console ? console->Browser() : nullptr;
}

qint64 VIdeverPage::RendererPid() const
{
    const BrowserRuntime *b = browser();
    return b ? b->RenderProcessPid() : 0;
}

void VIdeverPage::Reload()
{
    if (TFrmConsole *console = m_bridge.Console())
        console->ReloaderWeb();
}

void VIdeverPage::AskHeartbeat()
{
    m_bridge.CheckIsConnected();
}

void VIdeverPage::CaptureQrCode()
{
    if (TFrmConsole *console = m_bridge.Console())
        console->CaptureQrCode();
}

QString VIdeverPage::OwnNumber() const
{
    return m_bridge.MyNumber();
}

QString VIdeverPage::BridgeVersion() const
{
    return m_bridge.InjectJS() ? m_bridge.InjectJS()->JSVersion() : QString();
}

void VIdeverPage::UpdateNetwork(const BrowserNetwork &network)
{
    if (BrowserRuntime *b = browser())
        b->UpdatePreferences(network);
}

void VIdeverPage::Watch(BrowserRuntime &browser)
{
    connect(&browser, &BrowserRuntime::RenderProcessEnded, this, &PageHandle::RendererEnded);
    connect(&browser, &BrowserRuntime::ProblemReported, this, &PageHandle::BrowserProblem);
    connect(&browser, &BrowserRuntime::StartFailedForGood, this, &PageHandle::BrowserUnusable);
}

bool VIdeverPage::QrCodeWanted() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&PageHandle::QrCodeChanged));
}

void VIdeverPage::TakeQrCode(const TResultQRCodeClass *code)
{
    // An empty result (no picture) says that no code is to be scanned now.
    const QImage *image = code ? code->AQrCodeImage() : nullptr;
    emit QrCodeChanged(image && !image->isNull() ? *image : QImage());
}
