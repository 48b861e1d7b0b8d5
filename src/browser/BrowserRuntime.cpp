#include "BrowserRuntime.h"

#include "BridgeScripts.h"
#include "JsLiteral.h"

BrowserRuntime::~BrowserRuntime() = default;

QString BrowserRuntime::OriginGuarded(const QString &source, const QUrl &url)
{
    // Only the web client's own documents get it (not an error page, nor another address).
    const QString site = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                      QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
                             .toString();
    return BridgeScripts::Fill("OriginGuard", {{"ORIGIN", JsLiteral(site)}, {"SOURCE", source}}) + QLatin1Char('\n');
}
