#pragma once

#include "ConsoleDataSource.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

class PageHandle;
class PageSupervisor;
class RelayCore;

/// The relay core as the web console sees it: a read-only view of its rows, session, counters, the
/// send journal and the page supervisor, and the operator's actions handed to the core's slots.
/// While the session is offline it asks the page for its login QR code every 2 s, as the page
/// redraws it, and keeps the latest one until the session is back.
class RelayConsoleSource : public QObject, public ConsoleDataSource
{
    Q_OBJECT

public:
    /// `engine` names the browser engine of the page ("embedded", "chromium").
    RelayConsoleSource(RelayCore &core, QString engine, QObject *parent = nullptr);

    ConsoleStatus status() const override;
    QImage qrCode() const override;
    QList<ConsoleRow> rows() const override;
    ConsoleJournalPage journal(const ConsoleJournalQuery &query) const override;
    ConsoleCounters counters() const override;
    ConsoleEvents events() const override;
    ConsoleHealth health() const override;
    ConsoleActionResult perform(ConsoleAction action) override;

signals:
    /// A new login QR code (or none: a null image).
    void qrCodeChanged(const QImage &image);

private:
    ConsoleHealth sendingHealth() const;
    PageHandle *page() const;
    PageSupervisor *supervisor() const;
    void watchBridge();
    void setQrCode(const QImage &image);
    void captureQrCode();

    RelayCore &m_core;
    QString m_engine;
    QElapsedTimer m_uptime;
    QImage m_qr;
    QPointer<PageHandle> m_watched;
    QTimer m_capture;
};
