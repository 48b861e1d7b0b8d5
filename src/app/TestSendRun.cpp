#include "TestSendRun.h"

#include "ConsoleLog.h"
#include "ProgramArguments.h"
#include "SenderBridge.h"
#include "VIdever.h"
#include "VIdeverAdjusteNumber.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    // Flushed per line, so that a reader on a pipe sees progress while the run is still waiting.
    std::fflush(stdout);
}

} // namespace

bool TestSendRun::Requested()
{
    const QStringList &args = ProgramArguments::get();
    return !args.isEmpty() && args.first().compare(QLatin1String("-testsend"), Qt::CaseInsensitive) == 0;
}

TestSendRun::TestSendRun(VIdever *bridge, int loginSeconds) : m_bridge(bridge), m_loginSeconds(loginSeconds)
{
    setWindowTitle(QStringLiteral("Dovrelay - test message"));
    resize(1000, 720);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new QWidget(this);
    layout->addWidget(m_panel);
    // The window now deletes the bridge; m_bridge is a QPointer and turns null if the bridge goes
    // earlier.
    bridge->setParent(this);
    connect(bridge, &SenderBridge::OnGetStatus, this, [this](QObject *) {
        // Not inside the notification: the send waits and pumps events.
        QTimer::singleShot(0, this, [this] { TryToSend(); });
    });
    connect(bridge, &SenderBridge::OnBridgeIncomplete, this, [](QObject *, const QString &text) { say(text); });
}

void TestSendRun::Start()
{
    say(QStringLiteral("Waiting up to %1 s for the WhatsApp login...").arg(m_loginSeconds));
    QTimer::singleShot(m_loginSeconds * 1000, this, [this] {
        // The limit covers only the wait for the login: once a send has begun, its own outcome
        // decides the exit code.
        if (!m_sending)
            Finish(kNoSession, QStringLiteral("Not sent: WhatsApp was not logged in and ready within %1 s").arg(m_loginSeconds));
    });
    if (m_bridge && !m_bridge->Auth(false))
        m_bridge->FormQrCodeStart(true);
    // The own number may arrive after the session went online: look again now and then.
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this] { TryToSend(); });
    poll->start(500);
}

void TestSendRun::TryToSend()
{
    if (m_sending || m_finished || !m_bridge || !m_bridge->Auth(false))
        return;
    const QString own = OnlyDigits(m_bridge->MyNumber());
    if (own.isEmpty())
        return;
    m_sending = true;
    const QString text = QStringLiteral("Dovrelay test message, %1").arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    say(QStringLiteral("Sending a test message to the own number %1...").arg(own));
    bool sent = false;
    try {
        m_bridge->Send(own + QStringLiteral("@c.us"), text, sent, QString());
    } catch (const SendOutcomeUnknown &e) {
        Finish(kNotAccepted, QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception &e) {
        Finish(kNotAccepted, QStringLiteral("Not sent: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (!m_bridge) {
        Finish(kNotAccepted, QStringLiteral("Not sent: the session ended during the send"));
        return;
    }
    if (sent)
        Finish(kAccepted, QStringLiteral("Sent: WhatsApp accepted the test message, message id %1").arg(m_bridge->LastMessageId()));
    else
        Finish(kNotAccepted, QStringLiteral("Not sent: nothing reached WhatsApp (the console log says why)"));
}

void TestSendRun::Finish(int code, const QString &text)
{
    if (m_finished)
        return;
    m_finished = true;
    say(text);
    AppendConsoleLog(text, QStringLiteral("TestSend"));
    if (m_bridge)
        m_bridge->Disconnect();
    // The exit is queued, so the handler that called Finish returns before the event loop is told
    // to stop.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}
