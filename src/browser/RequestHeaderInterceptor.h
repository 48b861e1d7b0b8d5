#pragma once

#include <QByteArray>
#include <QReadWriteLock>
#include <QWebEngineUrlRequestInterceptor>

/// Adds the network settings' custom header to every request of the web profile. One per process;
/// it lives as long as the profile that uses it.
class RequestHeaderInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    static RequestHeaderInterceptor &instance();

    /// An empty name adds nothing.
    void set(const QString &name, const QString &value);

    /// Runs on the browser's IO thread.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QReadWriteLock m_lock;
    QByteArray m_name;
    QByteArray m_value;
};
