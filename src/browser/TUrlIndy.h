#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

/// Blocking HTTP(S) GET for the bridge script download. The caller's thread keeps processing its
/// events while the transfer runs. TLS 1.2 or newer with certificate checks, redirects followed (never
/// from https to http), HTTP/1.1, an overall time limit and a size cap.
class TUrlIndy
{
public:
    static constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;

    TUrlIndy();

    /// False when the transfer failed, was cut off or delivered nothing; the body is in ReturnUrl().
    /// With ShowException, a failed transfer is shown in a message box (application title as caption).
    bool GetUrl(const QString &Purl);

    const QByteArray &ReturnUrl() const { return m_body; }
    /// Text of the last failure, empty after a good transfer.
    const QString &LastError() const { return m_lastError; }

    int TimeOut = 10; // seconds for the whole transfer
    bool ShowException = true;
    qint64 MaxBytes = kDefaultMaxBytes;
    QString UserAgent = QStringLiteral("Mozilla/5.0 (compatible; Test)");
    QList<QPair<QByteArray, QByteArray>> RequestHeaders;

private:
    QByteArray m_body;
    QString m_lastError;
};
