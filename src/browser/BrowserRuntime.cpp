#include "BrowserRuntime.h"

#include "JsLiteral.h"

BrowserRuntime::~BrowserRuntime() = default;

QString BrowserRuntime::OriginGuarded(const QString &source, const QUrl &url)
{
    // Only the web client's own documents get it (not an error page, nor another address).
    const QString site = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                      QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
                             .toString();
    return QStringLiteral("if (window.location.origin === ") + JsLiteral(site) + QStringLiteral(") {\n") + source +
           QStringLiteral("\n}\n");
}
