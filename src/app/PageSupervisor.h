#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class ProgramSettings;
class PageHandle;
class SenderBridge;

/// Watches the page of an unattended session: while logged in and idle, a harmless bridge call must
/// answer in time; two misses in a row, a renderer crash, or renderer memory above the limit pause
/// sending, reload the page and wait for the session to come back from the stored login. Sending
/// then goes on with the row it paused at. A recovery never starts its reload inside a send step;
/// three failed recoveries in a row end the run as a lost connection does. It only asks: the sender
/// connects to its signals to pause and to end the run.
class PageSupervisor : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int heartbeatMs = 30000;
        int answerMs = 10000;
        qint64 memoryLimitBytes = qint64(1024) * 1024 * 1024;
        int recoveryMs = 120000;
        int failuresToEnd = 3;
        int missesToRecover = 2;
    };
    static Limits FromSettings(const ProgramSettings &settings);
    /// What the supervisor needs to know of the sender it watches for.
    struct Sender
    {
        std::function<bool()> sendStepRunning; // a send step is under way: no reload now
        std::function<bool()> ending;          // the program is ending: nothing more to do
    };

    PageSupervisor(SenderBridge &bridge, PageHandle &page, Limits limits, Sender sender, QObject *parent);
    ~PageSupervisor() override;

    bool Recovering() const { return m_state == State::Recovering; }
    int RecoveriesDone() const { return m_recoveries; }
    /// Recoveries begun in this run by cause: "heartbeat", "renderer_crash", "renderer_memory".
    const QMap<QString, quint64> &RecoveriesByCause() const { return m_byCause; }
    /// Resident memory of the page's renderer; empty while no renderer is known.
    std::optional<qint64> RendererMemory() const { return rendererMemory(); }

signals:
    /// A recovery began (its cause) and ended (whether the session came back).
    void recoveryStarted(const QString &cause);
    void recoveryEnded(bool sessionBack);
    /// Sending is to hold (a recovery began) or to go on (the session came back).
    void pauseWanted(bool paused);
    /// The page cannot come back: the run ends as a lost connection does.
    void runLost();

private:
    enum class State { Watching, Recovering, Ended };

    void tick();
    void heartbeatAnswered();
    void answerMissed();
    void statusChanged();
    void rendererEnded(bool abnormal, int exitCode);
    void pageLost(const QString &why);
    void recover(const QString &kind, const QString &cause, bool reload);
    void continueRecovery();
    void recoveryTimedOut();
    bool online() const;
    std::optional<qint64> rendererMemory() const;
    void log(const QString &text) const;

    SenderBridge &m_bridge;
    PageHandle &m_page;
    Limits m_limits;
    Sender m_sender;
    State m_state = State::Watching;
    QTimer m_tick;
    QTimer m_answer;
    QTimer m_recovery;
    QTimer m_stepWait;
    bool m_awaitingAnswer = false;
    int m_misses = 0;
    int m_failures = 0;
    int m_recoveries = 0;
    bool m_reloadDue = false;
    bool m_everOnline = false;
    bool m_memoryArmed = true;
    QString m_cause;
    // Every cause from the start, so that a counter reads 0 before its first recovery.
    QMap<QString, quint64> m_byCause {{QStringLiteral("heartbeat"), 0}, {QStringLiteral("renderer_crash"), 0}, {QStringLiteral("renderer_memory"), 0}};
};
