/*
 * Holds one header name and value that can be replaced while requests are running; a read-write
 * lock keeps a request from pairing a new name with an old value.
 */
#include "RequestHeaderInterceptor.h"

RequestHeaderInterceptor &RequestHeaderInterceptor::instance()
{
    static auto *interceptor = new RequestHeaderInterceptor; // outlives every profile
    return *interceptor;
}

void RequestHeaderInterceptor::set(const QString &name, const QString &value)
{
    QWriteLocker lock(&m_lock);
    m_name = name.trimmed().toUtf8();
    m_value = value.toUtf8();
}

void RequestHeaderInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    QReadLocker lock(&m_lock);
    if (!m_name.isEmpty())
        info.setHttpHeader(m_name, m_value);
}
