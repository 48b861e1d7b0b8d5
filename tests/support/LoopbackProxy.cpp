#include "LoopbackProxy.h"

#include "TempDir.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

// Listening on port 0 makes the system pick an unused port; the socket closes on return, which
// leaves the number for the daemon to bind.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray accountName()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QByteArray(pw->pw_name) : QByteArray::number(qint64(::geteuid()));
}

// Makes up to 100 tries of at most 100 ms plus a 50 ms pause, so a port that never answers costs
// about 15 seconds at worst.
bool accepts(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

LoopbackProxy::LoopbackProxy(Kind kind, const TempDir &dir) : m_port(freePort())
{
    const QString name = kind == Kind::Tinyproxy ? "tinyproxy" : "danted";
    m_log = dir.file(name + ".log");
    QString program;
    QStringList args;
    if (kind == Kind::Tinyproxy) {
        program = QStandardPaths::findExecutable("tinyproxy");
        const QByteArray conf = "Port " + QByteArray::number(m_port) +
                                "\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\nMaxClients 50\n"
                                "BasicAuth " + QByteArray(kUser) + " " + QByteArray(kPassword) + "\nAllow 127.0.0.1\n";
        args << "-d" << "-c" << dir.write("tinyproxy.conf", conf);
        m_process.setStandardOutputFile(m_log);
        m_process.setStandardErrorFile(m_log, QIODevice::Append);
    } else {
        program = QStandardPaths::findExecutable("danted", {"/usr/sbin", "/usr/bin"});
        // As root it switches to the unprivileged account for its work; an account that is not root
        // cannot switch, so the server runs as that account throughout.
        const QByteArray privileged = ::geteuid() == 0 ? "root" : accountName();
        const QByteArray unprivileged = ::geteuid() == 0 ? "nobody" : accountName();
        const QByteArray conf = "logoutput: " + m_log.toLocal8Bit() + "\ninternal: 127.0.0.1 port = " +
                                QByteArray::number(m_port) +
                                "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                                "user.privileged: " + privileged + "\nuser.unprivileged: " + unprivileged + "\n"
                                "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n log: connect error\n}\n"
                                "socks pass {\n from: 0.0.0.0/0 to: 0.0.0.0/0\n log: connect error\n}\n";
        args << "-f" << dir.write("danted.conf", conf) << "-N" << "1" << "-p" << dir.file("danted.pid");
    }
    if (program.isEmpty())
        return;
    m_process.start(program, args);
    m_started = m_process.waitForStarted(5000) && accepts(m_port);
}

LoopbackProxy::~LoopbackProxy()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QByteArray LoopbackProxy::log() const
{
    QFile f(m_log);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
