#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

#include <rapidjson/document.h>

namespace platform {
class CommandPipes;
}
class QProcess;
class QSocketNotifier;
class QTimer;

/// One browser process spoken to over its DevTools pipe: commands go to its fd 3, answers and events
/// come from its fd 4, each JSON message ended by a NUL byte. The process gets a death signal (it
/// ends with us, also when we are killed) and a process group of its own, which is ended with it, so
/// none of its helpers stays behind. Everything runs on the thread that owns the object.
class DevToolsPipe : public QObject
{
    Q_OBJECT

public:
    /// A message longer than this is refused (skipped up to its end) instead of being buffered.
    static constexpr qsizetype kMaxMessageBytes = 32 * 1024 * 1024;

    /// The answer to a command: its `result` (null on an error) or the error text.
    using Reply = std::function<void(const rapidjson::Value *result, const QString &error)>;
    using EventHandler =
        std::function<void(const QByteArray &method, const QByteArray &sessionId, const rapidjson::Value &params)>;

    explicit DevToolsPipe(QObject *parent = nullptr);
    /// Ends the process group if it still runs: after the rest of its close grace when Stop asked it
    /// to close, else at once (bounded waits).
    ~DevToolsPipe() override;

    /// Starts `program` with `arguments`; false (and `error`) when it cannot be started.
    bool Start(const QString &program, const QStringList &arguments, QString *error);
    bool Running() const;
    qint64 Pid() const { return m_pid; }
    /// The last lines the process wrote to its stdout/stderr (for messages about its end).
    QString OutputTail() const;

    /// Sends a command; `params` is a JSON object text. Returns its id; `reply` (if any) is called
    /// once with its answer, or with an error when the process ends first. Never blocks.
    int Send(const QByteArray &method, const QByteArray &params = "{}", const QByteArray &sessionId = {},
             Reply reply = {});
    /// Asks the browser to close and ends its process group when it has not gone after `graceMs`.
    void Stop(int graceMs = 3000);
    /// Ends the process group at once and waits for it (bounded).
    void Kill();

    EventHandler onEvent;

signals:
    /// A message that could not be taken (not JSON, too long): a text for the log and the status bar.
    void ProtocolProblem(const QString &text);
    /// The process ended; `expected` when Stop or Kill asked for it.
    void Ended(int exitCode, bool expected);

private:
    // What came in and is still to be handed on: a whole message, a message being refused (noticed when
    // it grew too long), or the end of a refused one with its first bytes and its length.
    struct Incoming
    {
        enum Kind { Message, Refused, RefusedEnd };
        Kind kind = Message;
        QByteArray bytes;   // Message: without its NUL; RefusedEnd: the first bytes
        qsizetype size = 0; // RefusedEnd: the length of the refused message
    };

    void onReadable();
    void readAvailable();
    void onWritable();
    void flushOut();
    void handOn(const Incoming &incoming);
    void takeMessage(const char *data, qsizetype size);
    void processEnded(int exitCode);
    void finishEnd();
    void closeFds();
    void failPending(const QString &why);
    void endGroup();

    QProcess *m_process = nullptr;
    qint64 m_pid = 0;
    std::unique_ptr<platform::CommandPipes> m_pipes; // our ends of the browser's fds 3 and 4
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in; // the start of the next message, its NUL still to come
    std::deque<Incoming> m_incoming;
    bool m_dispatching = false; // handing m_incoming on: a nested call only reads
    bool m_discarding = false;  // inside a message that was refused, up to its NUL
    QByteArray m_refusedHead;
    qsizetype m_refusedBytes = 0;
    QByteArray m_out;
    QByteArray m_outputTail;
    QHash<int, Reply> m_pending;
    int m_nextId = 0;
    bool m_stopping = false;
    bool m_ended = false;
    bool m_endDeferred = false; // the process ended while messages were handed on: finished after them
    int m_exitCode = 0;
    QTimer *m_stopTimer = nullptr;
};

/// Builds the JSON object text of a command's parameters; strings are escaped by the writer.
class DevToolsParams
{
public:
    DevToolsParams &str(const char *key, const QString &value);
    DevToolsParams &str(const char *key, const QByteArray &value);
    DevToolsParams &num(const char *key, double value);
    DevToolsParams &integer(const char *key, qint64 value);
    DevToolsParams &boolean(const char *key, bool value);
    /// `json` must be a complete JSON value.
    DevToolsParams &raw(const char *key, const QByteArray &json);
    QByteArray text() const;

private:
    void key(const char *k);
    QByteArray m_body;
};

/// A JSON string literal of `value` (quotes included).
QByteArray JsonString(const QString &value);
/// The string member `key` of a JSON object, empty when missing or not a string.
QString JsonText(const rapidjson::Value &object, const char *key);
/// A JSON value as the embedded engine hands script results over (objects as maps, arrays as lists).
class QVariant;
QVariant JsonToVariant(const rapidjson::Value &value);
