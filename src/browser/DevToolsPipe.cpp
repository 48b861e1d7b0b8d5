#include "DevToolsPipe.h"

#include "CommandPipes.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

namespace {

constexpr qsizetype kOutputTailBytes = 2048;
// Of a refused message, as much as holds the id of a reply.
constexpr qsizetype kRefusedHeadBytes = 64;

// The id of a reply from its first bytes, as Chromium writes replies ({"id":N,...); 0 for any other.
int replyIdOf(const QByteArray &head)
{
    static const QByteArray prefix = QByteArrayLiteral("{\"id\":");
    if (!head.startsWith(prefix))
        return 0;
    const qsizetype comma = head.indexOf(',', prefix.size());
    bool ok = false;
    const int id = comma < 0 ? 0 : head.mid(prefix.size(), comma - prefix.size()).toInt(&ok);
    return ok ? id : 0;
}

} // namespace

DevToolsPipe::DevToolsPipe(QObject *parent) : QObject(parent) {}

DevToolsPipe::~DevToolsPipe()
{
    onEvent = nullptr;
    if (m_process) {
        disconnect(m_process, nullptr, this, nullptr);
        // A browser asked to close gets its grace to write its profile out; then it is ended.
        if (m_stopping && m_stopTimer && m_stopTimer->isActive() && m_process->state() != QProcess::NotRunning)
            m_process->waitForFinished(qMax(1, m_stopTimer->remainingTime()));
        if (m_process->state() != QProcess::NotRunning) {
            endGroup();
            m_process->waitForFinished(2000);
        }
        endGroup(); // helpers that outlived their browser
    }
    closeFds();
    // Replies still waiting belong to callers that are going too; they are dropped unanswered.
    m_pending.clear();
}

bool DevToolsPipe::Start(const QString &program, const QStringList &arguments, QString *error)
{
    m_pipes = std::make_unique<platform::CommandPipes>();
    std::string why;
    if (!m_pipes->open(why)) {
        if (error)
            *error = QString::fromLocal8Bit(why.c_str());
        m_pipes.reset();
        return false;
    }
    // A browser that dies while a command is being written must be an EPIPE in flushOut, not the end of
    // the program.
    platform::ignoreBrokenPipes();

    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setChildProcessModifier(m_pipes->childSetup());
    connect(m_process, &QProcess::readyRead, this, [this] {
        m_outputTail += m_process->readAll();
        if (m_outputTail.size() > kOutputTailBytes)
            m_outputTail = m_outputTail.right(kOutputTailBytes);
    });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        processEnded(status == QProcess::CrashExit ? -1 : code);
    });
    m_process->start();
    m_pipes->childStarted();
    if (!m_process->waitForStarted(10000)) {
        if (error)
            *error = m_process->errorString();
        disconnect(m_process, nullptr, this, nullptr);
        m_process->deleteLater();
        m_process = nullptr;
        closeFds();
        return false;
    }
    m_pid = m_process->processId();
    m_readNotifier = new QSocketNotifier(m_pipes->answerFd(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &DevToolsPipe::onReadable);
    m_writeNotifier = new QSocketNotifier(m_pipes->commandFd(), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &DevToolsPipe::onWritable);
    return true;
}

bool DevToolsPipe::Running() const
{
    return m_process && !m_ended && m_process->state() != QProcess::NotRunning;
}

QString DevToolsPipe::OutputTail() const
{
    return QString::fromLocal8Bit(m_outputTail).trimmed();
}

int DevToolsPipe::Send(const QByteArray &method, const QByteArray &params, const QByteArray &sessionId, Reply reply)
{
    const int id = ++m_nextId;
    if (!m_pipes || m_ended) {
        if (reply) {
            // Answered from the event loop, like every answer.
            QTimer::singleShot(0, this, [reply] { reply(nullptr, QStringLiteral("the browser is not running")); });
        }
        return id;
    }
    QByteArray message;
    message.reserve(params.size() + method.size() + sessionId.size() + 64);
    message += "{\"id\":" + QByteArray::number(id) + ",\"method\":" + JsonString(QString::fromLatin1(method));
    if (!sessionId.isEmpty())
        message += ",\"sessionId\":" + JsonString(QString::fromLatin1(sessionId));
    message += ",\"params\":" + (params.isEmpty() ? QByteArray("{}") : params) + '}';
    message += '\0';
    if (reply)
        m_pending.insert(id, std::move(reply));
    m_out += message;
    flushOut();
    return id;
}

void DevToolsPipe::flushOut()
{
    while (!m_out.isEmpty() && m_pipes) {
        const long n = m_pipes->write(m_out.constData(), (unsigned long)(m_out.size()));
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n == 0)
            break; // the browser reads slowly (or not at all): wait for room, never block
        // The browser closed its end: its end follows through the process.
        m_out.clear();
        break;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
}

void DevToolsPipe::onWritable()
{
    flushOut();
}

void DevToolsPipe::onReadable()
{
    readAvailable();
    // A handler of a message pumps events (the console window does): the notifier fires again inside it.
    // What that reads is handed on by the loop below, after the message being handled and in order.
    if (m_dispatching)
        return;
    const QPointer<DevToolsPipe> self(this);
    m_dispatching = true;
    while (!m_incoming.empty()) {
        const Incoming next = std::move(m_incoming.front());
        m_incoming.pop_front();
        handOn(next);
        if (!self)
            return; // a handler deleted us
    }
    m_dispatching = false;
    if (m_endDeferred) {
        m_endDeferred = false;
        finishEnd();
    }
}

void DevToolsPipe::readAvailable()
{
    while (m_pipes) {
        char chunk[64 * 1024];
        const long n = m_pipes->read(chunk, sizeof chunk);
        if (n < 0)
            return;
        if (n == 0) {
            // End of the pipe: the browser went (or closed fd 4); its process end follows.
            if (m_readNotifier)
                m_readNotifier->setEnabled(false);
            return;
        }
        qsizetype start = 0;
        while (const void *nul = std::memchr(chunk + start, '\0', size_t(n - start))) {
            const qsizetype i = static_cast<const char *>(nul) - chunk;
            if (m_discarding) {
                m_discarding = false;
                m_incoming.push_back({Incoming::RefusedEnd, std::exchange(m_refusedHead, QByteArray()),
                                      m_refusedBytes + (i - start)});
            } else {
                m_in.append(chunk + start, i - start);
                m_incoming.push_back({Incoming::Message, std::exchange(m_in, QByteArray()), 0});
            }
            start = i + 1;
        }
        const qsizetype rest = n - start;
        if (m_discarding) {
            m_refusedBytes += rest;
        } else if (m_in.size() + rest > kMaxMessageBytes) {
            m_refusedHead = m_in.left(kRefusedHeadBytes);
            m_refusedHead.append(chunk + start, qMin(rest, kRefusedHeadBytes - m_refusedHead.size()));
            m_refusedBytes = m_in.size() + rest;
            m_in.clear();
            m_in.squeeze();
            m_discarding = true;
            m_incoming.push_back({Incoming::Refused, {}, 0});
        } else if (rest > 0) {
            m_in.append(chunk + start, rest);
        }
        if (n < qsizetype(sizeof chunk))
            return; // drained for now; the notifier brings the rest
    }
}

void DevToolsPipe::handOn(const Incoming &incoming)
{
    switch (incoming.kind) {
    case Incoming::Message:
        takeMessage(incoming.bytes.constData(), incoming.bytes.size());
        return;
    case Incoming::Refused:
        emit ProtocolProblem(QStringLiteral("The browser sent a DevTools message longer than %1 MB; "
                                            "it was refused and skipped")
                                 .arg(kMaxMessageBytes / (1024 * 1024)));
        return;
    case Incoming::RefusedEnd:
        // A refused reply still answers its command, as an error.
        if (const int id = replyIdOf(incoming.bytes); id > 0) {
            if (const Reply reply = m_pending.take(id))
                reply(nullptr, QStringLiteral("message too long: %1 bytes").arg(incoming.size));
        }
        return;
    }
}

void DevToolsPipe::takeMessage(const char *data, qsizetype size)
{
    rapidjson::Document doc;
    doc.Parse(data, size_t(size));
    if (doc.HasParseError() || !doc.IsObject()) {
        const QByteArray head = QByteArray(data, qMin<qsizetype>(size, 80)).replace('\n', ' ');
        emit ProtocolProblem(
            QStringLiteral("The browser sent a DevTools message that is not a JSON object (%1): %2")
                .arg(doc.HasParseError() ? QString::fromUtf8(rapidjson::GetParseError_En(doc.GetParseError()))
                                         : QStringLiteral("another JSON value"),
                     QString::fromUtf8(head)));
        return;
    }
    const auto id = doc.FindMember("id");
    if (id != doc.MemberEnd() && id->value.IsInt()) {
        const Reply reply = m_pending.take(id->value.GetInt());
        if (!reply)
            return;
        const auto error = doc.FindMember("error");
        if (error != doc.MemberEnd()) {
            QString text = error->value.IsObject() ? JsonText(error->value, "message") : QString();
            reply(nullptr, text.isEmpty() ? QStringLiteral("error") : text);
            return;
        }
        const auto result = doc.FindMember("result");
        static const rapidjson::Value empty(rapidjson::kObjectType);
        reply(result != doc.MemberEnd() ? &result->value : &empty, QString());
        return;
    }
    const auto method = doc.FindMember("method");
    if (method == doc.MemberEnd() || !method->value.IsString() || !onEvent)
        return;
    const auto params = doc.FindMember("params");
    const auto session = doc.FindMember("sessionId");
    static const rapidjson::Value noParams(rapidjson::kObjectType);
    onEvent(QByteArray(method->value.GetString(), method->value.GetStringLength()),
            session != doc.MemberEnd() && session->value.IsString()
                ? QByteArray(session->value.GetString(), session->value.GetStringLength())
                : QByteArray(),
            params != doc.MemberEnd() && params->value.IsObject() ? params->value : noParams);
}

void DevToolsPipe::Stop(int graceMs)
{
    if (!Running() || m_stopping)
        return;
    m_stopping = true;
    Send("Browser.close");
    m_stopTimer = new QTimer(this);
    m_stopTimer->setSingleShot(true);
    connect(m_stopTimer, &QTimer::timeout, this, [this] { endGroup(); });
    m_stopTimer->start(graceMs);
}

void DevToolsPipe::Kill()
{
    m_stopping = true;
    if (!m_process)
        return;
    endGroup();
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(2000);
}

void DevToolsPipe::endGroup()
{
    // A child that ran its program before it made its group is ended alone while it runs.
    platform::killProcessGroup(long(m_pid), m_process && m_process->state() != QProcess::NotRunning);
}

void DevToolsPipe::processEnded(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = exitCode;
    endGroup(); // renderers and helpers follow their browser
    if (m_stopTimer)
        m_stopTimer->stop();
    // What is still in the pipe was written before the end: it is handed on first. Under a handler of a
    // message, the loop that hands messages on finishes the end after the last of them.
    if (m_dispatching) {
        readAvailable();
        m_endDeferred = true;
        return;
    }
    const QPointer<DevToolsPipe> self(this);
    if (m_pipes)
        onReadable();
    if (self)
        finishEnd();
}

void DevToolsPipe::finishEnd()
{
    closeFds();
    const QPointer<DevToolsPipe> self(this);
    failPending(QStringLiteral("the browser ended"));
    if (self)
        emit Ended(m_exitCode, m_stopping);
}

void DevToolsPipe::failPending(const QString &why)
{
    const QHash<int, Reply> pending = std::exchange(m_pending, {});
    const QPointer<DevToolsPipe> self(this);
    for (const Reply &reply : pending) {
        reply(nullptr, why);
        if (!self)
            return;
    }
}

void DevToolsPipe::closeFds()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_pipes.reset();
    m_out.clear();
    m_in.clear();
}

// ---- JSON helpers ------------------------------------------------------------------------------------

QByteArray JsonString(const QString &value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const QByteArray utf8 = value.toUtf8();
    writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

QString JsonText(const rapidjson::Value &object, const char *key)
{
    if (!object.IsObject())
        return {};
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString())
        return {};
    return QString::fromUtf8(it->value.GetString(), qsizetype(it->value.GetStringLength()));
}

QVariant JsonToVariant(const rapidjson::Value &value)
{
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return QVariant();
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return value.GetBool();
    case rapidjson::kStringType:
        return QString::fromUtf8(value.GetString(), qsizetype(value.GetStringLength()));
    case rapidjson::kNumberType:
        if (value.IsInt())
            return value.GetInt();
        return value.GetDouble();
    case rapidjson::kArrayType: {
        QVariantList list;
        list.reserve(qsizetype(value.Size()));
        for (const auto &item : value.GetArray())
            list.append(JsonToVariant(item));
        return list;
    }
    case rapidjson::kObjectType: {
        QVariantMap map;
        for (const auto &member : value.GetObject())
            map.insert(QString::fromUtf8(member.name.GetString(), qsizetype(member.name.GetStringLength())),
                       JsonToVariant(member.value));
        return map;
    }
    }
    return QVariant();
}

void DevToolsParams::key(const char *k)
{
    m_body += m_body.isEmpty() ? "" : ",";
    m_body += JsonString(QString::fromLatin1(k)) + ':';
}

DevToolsParams &DevToolsParams::str(const char *k, const QString &value)
{
    key(k);
    m_body += JsonString(value);
    return *this;
}

DevToolsParams &DevToolsParams::str(const char *k, const QByteArray &value)
{
    return str(k, QString::fromUtf8(value));
}

DevToolsParams &DevToolsParams::num(const char *k, double value)
{
    key(k);
    m_body += QByteArray::number(value, 'g', 12);
    return *this;
}

DevToolsParams &DevToolsParams::integer(const char *k, qint64 value)
{
    key(k);
    m_body += QByteArray::number(value);
    return *this;
}

DevToolsParams &DevToolsParams::boolean(const char *k, bool value)
{
    key(k);
    m_body += value ? "true" : "false";
    return *this;
}

DevToolsParams &DevToolsParams::raw(const char *k, const QByteArray &json)
{
    key(k);
    m_body += json;
    return *this;
}

QByteArray DevToolsParams::text() const
{
    return '{' + m_body + '}';
}
