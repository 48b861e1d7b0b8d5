#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// Loopback HTTP server of the simulated web client: serves the page folder, hands the page its knobs
// (/knobs.json) and keeps the bridge calls the page reports (/record) in order, in memory and in a
// JSON-lines file when one is given. /events carries phone-side actions to the page for callers that
// cannot run script in it.
class WebClientSim : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString root;
        quint16 port = 0;
        QString recordFile;
        QJsonObject knobs;
        // "/" serves standin.html: the page with the stand-in page library, for the real bridge script.
        bool standIn = false;
    };

    explicit WebClientSim(Options options, QObject *parent = nullptr);
    ~WebClientSim() override;

    bool listen(QString *error);
    quint16 port() const;
    const QJsonObject &knobs() const { return m_options.knobs; }
    const QList<QByteArray> &records() const { return m_records; }
    // Phone-side events for the page (scan, logout, disconnect, ...), fetched and emptied by its poll.
    void queueEvent(const QJsonObject &event) { m_events.append(event); }

    // "name=value": the value is taken as JSON when it parses (numbers, true/false, lists), else as text.
    static bool parseKnob(const QString &assignment, QJsonObject &knobs);

private:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray query;
        QByteArray body;
    };
    struct Connection
    {
        QByteArray buffer;
        qsizetype headerEnd = -1;
        qsizetype contentLength = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void serveFile(QTcpSocket *socket, const Request &request);
    void appendRecords(const QByteArray &body, QTcpSocket *socket);
    void clearRecords();
    static void respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                        bool headOnly = false);
    static QByteArray contentTypeFor(const QString &fileName);

    Options m_options;
    QString m_canonicalRoot;
    QTcpServer m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<QByteArray> m_records;
    QJsonArray m_events;
    QFile m_recordFile;
};
