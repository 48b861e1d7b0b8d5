#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

/// A signed-event receiver on 127.0.0.1: checks every signature against its secret, records every
/// request, and behaves as told (answers 200, slowly, 500, resets the connection, never answers,
/// or is gone with its port kept).
class WebhookReceiver : public QObject
{
    Q_OBJECT
public:
    enum class Behaviour { Up, Slow, Fail500, Reset, Silent, Gone };

    struct Request
    {
        QByteArray body;
        QByteArray timestamp;
        QByteArray signature;
        bool signatureValid = false;
        QString eventId; // from the body
        QString kind;
        QString outgoingId;
        /// What the receiver answered: 200, 500, or 0 for a reset or no answer.
        int answered = 0;
    };

    explicit WebhookReceiver(QByteArray secret, QObject *parent = nullptr);
    ~WebhookReceiver() override;

    QString url() const;
    quint16 port() const { return m_port; }
    void setBehaviour(Behaviour b, int slowMs = 1500);
    /// Each request is also appended to `path` as one JSON line.
    void setRecordFile(const QString &path) { m_recordFile = path; }
    /// The behaviour is read from `path` at each connection and request ("up", "slow 1500", "500",
    /// "reset", "silent", "gone"), so that another process can change it.
    void setControlFile(const QString &path) { m_controlFile = path; }
    static std::optional<Behaviour> BehaviourNamed(const QString &name);
    const QList<Request> &requests() const { return m_requests; }
    /// The events answered 200, each once, in the order first accepted.
    QList<Request> accepted() const;

private:
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int index);
    void readControl();
    void record(const Request &r) const;

    QByteArray m_secret;
    QTcpServer *m_server;
    quint16 m_port = 0;
    Behaviour m_behaviour = Behaviour::Up;
    int m_slowMs = 1500;
    QList<Request> m_requests;
    QString m_recordFile;
    QString m_controlFile;
};
