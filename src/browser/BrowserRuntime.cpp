#include "BrowserRuntime.h"

#include "BridgeScripts.h"
#include "JsLiteral.h"

#include <QTimer>

BrowserRuntime::~BrowserRuntime() = default;

const QList<qreal> &BrowserRuntime::ZoomSteps()
{
    static const QList<qreal> steps{0.25, 1.0 / 3.0, 0.5,  2.0 / 3.0, 0.75, 0.8, 0.9, 1.0, 1.1,
                                    1.25, 1.5,       1.75, 2.0,       2.5,  3.0, 4.0, 5.0};
    return steps;
}

QString BrowserRuntime::OriginGuarded(const QString &source, const QUrl &url)
{
    // Only the web client's own documents get it (not an error page, nor another address).
    const QString site = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                      QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
                             .toString();
    return BridgeScripts::Fill("OriginGuard", {{"ORIGIN", JsLiteral(site)}, {"SOURCE", source}}) + QLatin1Char('\n');
}

void BrowserRuntime::ResetZoomStep()
{
    m_zoomIndex = int(ZoomSteps().indexOf(1.0));
    ApplyZoom();
}

void BrowserRuntime::DecZoomStep()
{
    if (m_zoomIndex > 0)
        --m_zoomIndex;
    ApplyZoom();
}

qreal BrowserRuntime::ZoomFactor() const
{
    return ZoomSteps().value(m_zoomIndex, 1.0);
}

void BrowserRuntime::ReportClosedLater()
{
    QTimer::singleShot(0, this, [this] {
        emit BeforeClose();
        emit Close();
    });
}
