/*
 * Fetches one http or https address and blocks the caller until the body, an error or the deadline
 * arrives. GetUrl checks the address, runs the asynchronous request inside a local event loop and
 * gathers the data in m_body. Every failure ends up as text in m_lastError, which discards the
 * body and, with ShowException set, opens a message box.
 */
#include "TUrlIndy.h"

#include "Dialogs.h"
#include "LocalizedTexts.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

TUrlIndy::TUrlIndy() = default;

bool TUrlIndy::GetUrl(const QString &Purl)
{
    m_body.clear();
    m_lastError.clear();
    const QUrl url(Purl);
    bool tlsMissing = false;

    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        m_lastError = QStringLiteral("Unsupported address: ") + Purl;
    } else if (url.scheme() == u"https" && !QSslSocket::supportsSsl()) {
        tlsMissing = true;
        m_lastError = QStringLiteral("TLS support is not available");
    } else {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        // Redirects from https down to http are refused and end as an error.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent);
        // Applied after the user agent, so an entry of the same name replaces it.
        for (const auto &[name, value] : RequestHeaders)
            request.setRawHeader(name, value);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);

        QNetworkReply *reply = manager.get(request);
        // Other events of this thread keep running while the loop waits, so callers must expect
        // their own slots to be invoked before GetUrl returns.
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        bool timedOut = false;
        bool tooLarge = false;
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            // Set before abort, which emits finished and ends the loop.
            timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            m_body += reply->readAll();
            // Checked as data arrives, so an oversized download stops early; a body of exactly
            // MaxBytes still passes.
            if (m_body.size() > MaxBytes) {
                tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Limits the whole transfer, not the gap between packets; a TimeOut of 0 or less becomes 1
        // second, or 1000 ms.
        deadline.start(qMax(1, TimeOut) * 1000);
        if (!reply->isFinished())
            loop.exec();
        deadline.stop();
        if (!tooLarge && !timedOut)
            m_body += reply->readAll();

        // An aborted reply also reports an error, so the flags are tested first to keep the
        // specific reason.
        if (timedOut)
            m_lastError = QStringLiteral("Read timed out after %1 s").arg(qMax(1, TimeOut));
        else if (tooLarge)
            m_lastError = QStringLiteral("Response larger than %1 bytes").arg(MaxBytes);
        else if (reply->error() != QNetworkReply::NoError)
            m_lastError = reply->errorString();
        // The reply goes with the manager at the end of this block.
    }

    if (!m_lastError.isEmpty()) {
        m_body.clear();
        if (ShowException) {
            Dialogs::Request box;
            if (tlsMissing) {
                box.text = Txt(TTextKey::TxtSslMissing);
                box.icon = QMessageBox::Critical;
            } else {
                box.text = QStringLiteral("Erro HTTP GET (js.abr) ") + m_lastError;
                box.icon = QMessageBox::Warning;
            }
            Dialogs::show(box);
        }
    }
    // An empty but successful response also returns false, with m_lastError left empty.
    return !m_body.isEmpty();
}
