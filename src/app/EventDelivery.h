#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class SendJournal;

/// Posts the journal's outbox to the business's receiver, signed, one request at a time, in order
/// per message, retried with a capped exponential backoff until an age limit. Asynchronous on the
/// main thread: a slow or dead receiver never holds up sending.
class EventDelivery : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl url;
        QByteArray secret;
        int maxAgeHours = 72;
        int timeoutSeconds = 30;
        /// "http://host:port"; empty: direct.
        QString proxy;
        QString proxyUser;
        QString proxyPassword;
        int firstRetrySeconds = 5;
        int maxRetrySeconds = 900;
        int pollMs = 1000;
    };

    EventDelivery(SendJournal &journal, Options options, QObject *parent = nullptr);
    ~EventDelivery() override;

    void start();
    /// Something was written to the outbox: look now rather than at the next poll.
    void kick();
    bool busy() const { return m_reply != nullptr; }
    QUrl url() const { return m_options.url; }

    /// "sha256=" + hex HMAC-SHA256 of timestamp + "." + body.
    static QByteArray Signature(const QByteArray &secret, const QByteArray &timestamp, const QByteArray &body);
    /// The wait before the next try after `attempts` failed ones.
    static int RetrySeconds(int attempts, int first, int cap);

signals:
    void delivered(const QString &eventId);
    void failed(const QString &eventId, const QString &error, bool dead);

private:
    void next();
    void finished();

    SendJournal &m_journal;
    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkRequest m_request;
    QTimer *m_poll = nullptr;
    QNetworkReply *m_reply = nullptr;
    qint64 m_seq = 0;
    QString m_eventId;
    int m_attempts = 0;
    QDateTime m_createdAt;
    bool m_loggedFailure = false;
};
