#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

class TempDir;

/// A proxy daemon from the distribution, run by a test in the foreground on a free loopback port with
/// its log in the test's folder, stopped with the object: tinyproxy (HTTP, basic authentication as
/// proxyuser / proxy-secret) or danted (SOCKS4 and SOCKS5, no authentication).
class LoopbackProxy
{
public:
    enum class Kind
    {
        Tinyproxy,
        Dante
    };
    static constexpr const char *kUser = "proxyuser";
    static constexpr const char *kPassword = "proxy-secret";

    LoopbackProxy(Kind kind, const TempDir &dir);
    ~LoopbackProxy();
    bool started() const { return m_started; }
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    /// What the proxy logged so far (tinyproxy: each request line; danted: each connection).
    QByteArray log() const;

private:
    quint16 m_port;
    QString m_log;
    QProcess m_process;
    bool m_started = false;
};
