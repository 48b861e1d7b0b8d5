/*
 * Empties the journal's outbox by HTTP POST, one event at a time. The poll timer and kick() both
 * lead to next(), which asks the journal for a due event, signs it and posts it; finished() writes
 * the outcome back to the journal and kicks again, so a backlog drains without waiting for the
 * poll. m_reply is the lock: while it is set no other post starts, and m_seq, m_eventId,
 * m_attempts and m_createdAt describe that post.
 */
#include "EventDelivery.h"

#include "ConsoleLog.h"
#include "SendJournal.h"

#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>

EventDelivery::EventDelivery(SendJournal &journal, Options options, QObject *parent)
    : QObject(parent), m_journal(journal), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)),
      m_poll(new QTimer(this))
{
    if (!m_options.proxy.isEmpty()) {
        const QUrl proxy = QUrl::fromUserInput(m_options.proxy);
        m_network->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port(8080)),
                                          m_options.proxyUser, m_options.proxyPassword));
    } else {
        m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    // What every request shares, made once.
    m_request.setUrl(m_options.url);
    m_request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    m_request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Dovrelay"));
    m_request.setTransferTimeout(m_options.timeoutSeconds * 1000);
    // A redirect is not followed: a 302 reaches finished() as a status outside 200 to 299 and
    // counts as a failed try.
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_request.setSslConfiguration(tls);
    m_poll->setInterval(m_options.pollMs);
    connect(m_poll, &QTimer::timeout, this, &EventDelivery::next);
}

EventDelivery::~EventDelivery()
{
    if (m_reply) {
        // Left undelivered in the outbox: the next start posts it again.
        m_reply->disconnect(this);
        // abort() makes the reply emit its finished signal; the disconnect above keeps that from
        // calling finished() on an object being destroyed.
        m_reply->abort();
    }
}

void EventDelivery::start()
{
    // Whoever restarts the program after mending the receiver wants the backlog now.
    m_journal.RetryWaitingEventsNow();
    m_poll->start();
    next();
}

// The look happens from the event loop, not inside the caller. With a post in flight nothing is
// needed here: finished() kicks when it ends.
void EventDelivery::kick()
{
    if (!m_reply)
        QTimer::singleShot(0, this, &EventDelivery::next);
}

QByteArray EventDelivery::Signature(const QByteArray &secret, const QByteArray &timestamp, const QByteArray &body)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, secret);
    mac.addData(timestamp);
    mac.addData(".");
    mac.addData(body);
    return "sha256=" + mac.result().toHex();
}

// Doubles from `first` up to `cap`: with 5 and 900 the waits are 5, 10, 20 and so on to 640 after
// the eighth failure, then 900. The loop stops once the cap is reached, so many attempts cannot
// overflow.
int EventDelivery::RetrySeconds(int attempts, int first, int cap)
{
    qint64 wait = first;
    for (int i = 1; i < attempts && wait < cap; ++i)
        wait *= 2;
    return int(std::min<qint64>(wait, cap));
}

void EventDelivery::next()
{
    if (m_reply || !m_journal.IsOpen())
        return;
    const auto event = m_journal.NextEvent(QDateTime::currentDateTimeUtc());
    if (!event)
        return;
    m_seq = event->seq;
    m_eventId = event->eventId;
    m_attempts = event->attempts;
    m_createdAt = event->createdAt;
    // Taken anew for each try, so a retry carries a fresh timestamp and signature.
    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    QNetworkRequest request(m_request);
    request.setRawHeader("X-Dovrelay-Event-Id", event->eventId.toUtf8());
    request.setRawHeader("X-Dovrelay-Timestamp", timestamp);
    request.setRawHeader("X-Dovrelay-Signature", Signature(m_options.secret, timestamp, event->body));
    m_reply = m_network->post(request, event->body);
    connect(m_reply, &QNetworkReply::finished, this, &EventDelivery::finished);
}

void EventDelivery::finished()
{
    QNetworkReply *reply = m_reply;
    // Cleared before anything else, or kick() and next() would return at once. The reply is still
    // emitting its signal, hence deleteLater() rather than delete.
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        if (m_journal.MarkEventDelivered(m_seq)) {
            if (m_loggedFailure) {
                m_loggedFailure = false;
                AppendConsoleLog(QStringLiteral("Events reach %1 again").arg(m_options.url.toDisplayString()),
                                 QStringLiteral("Events"));
            }
            emit delivered(m_eventId);
        }
        kick();
        return;
    }
    // Status 0 means no HTTP answer came, as with a refused connection; the network error's text
    // is used then.
    const QString error = status > 0 ? QStringLiteral("HTTP %1").arg(status)
                                     : QStringLiteral("%1").arg(reply->errorString());
    const int attempts = m_attempts + 1;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Age counts from creation, not from tries, and is looked at only after a failed one: 72 hours
    // make a limit of 259200 seconds. Without a valid creation time an event is never given up.
    const bool dead = m_createdAt.isValid() && m_createdAt.secsTo(now) >= qint64(m_options.maxAgeHours) * 3600;
    const QDateTime nextAt =
        now.addSecs(RetrySeconds(attempts, m_options.firstRetrySeconds, m_options.maxRetrySeconds));
    m_journal.MarkEventFailed(m_seq, error, nextAt, dead);
    // One line when the receiver stops answering and one when an event is given up, not one per try.
    if (!m_loggedFailure || dead) {
        m_loggedFailure = true;
        AppendConsoleLog(dead ? QStringLiteral("Event %1 given up after %2 tries: %3").arg(m_eventId).arg(attempts).arg(error)
                              : QStringLiteral("Events cannot be delivered to %1 (%2); they are kept and tried again")
                                    .arg(m_options.url.toDisplayString(), error),
                         QStringLiteral("ERROR Events"));
    }
    emit failed(m_eventId, error, dead);
    // Other messages' events are not held up by this one's wait.
    kick();
}
